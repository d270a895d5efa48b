/*
 * Converts file names between std::filesystem paths and QString, both ways, through Qt's local
 * file-name encoding.
 */
#include "Paths.h"

#include <QFile>

namespace quorvel {

QString toQString(const std::filesystem::path& path) {
  return QFile::decodeName(path.c_str());
}

std::filesystem::path toPath(const QString& text) {
  return std::filesystem::path(QFile::encodeName(text).toStdString());
}

}  // namespace quorvel
