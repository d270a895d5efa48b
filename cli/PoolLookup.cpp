#include "PoolLookup.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

#include "TerminalText.h"

namespace quorvel::cli {

std::expected<Uuid, std::string> findPool(const PoolBook& book, std::string_view text) {
  if (const auto id = Uuid::parse(text); id && book.find(*id) != nullptr) return *id;
  const Pool* found = nullptr;
  for (const Pool& pool : book.pools) {
    if (pool.name != text) continue;
    if (found != nullptr) {
      return std::unexpected("Several pools are named \"" + printable(text) +
                             "\". Use the pool's id instead.");
    }
    found = &pool;
  }
  if (found == nullptr) return std::unexpected("No pool named \"" + printable(text) + "\".");
  return found->id;
}

std::optional<Uuid> repeatedPoolID(const std::filesystem::path& location) {
  QFile file(QString::fromStdString(location.string()));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  std::set<Uuid> seen;
  for (const QJsonValue& pool : document.object().value("pools").toArray()) {
    const auto id = Uuid::parse(pool.toObject().value("id").toString().toStdString());
    if (id && !seen.insert(*id).second) return id;
  }
  return std::nullopt;
}

}  // namespace quorvel::cli
