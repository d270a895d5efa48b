#pragma once

#include <QString>

#include <filesystem>

namespace quorvel {

// File names between the standard library and Qt, in the platform's own encoding of names.
QString toQString(const std::filesystem::path& path);
std::filesystem::path toPath(const QString& text);

}  // namespace quorvel
