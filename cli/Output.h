// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace quorvel::cli {

// Where a command writes: standard output or standard error as the command goes, so that a
// command can stream (the follow modes print a line whenever it changes).
class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `text` at once; false when it could not (see `error`).
  virtual bool write(std::string_view text) = 0;
  // The system's error of the first write that failed; 0 while every write succeeded.
  virtual int error() const = 0;
  // The file descriptor written to, when there is one; -1 otherwise.
  virtual int descriptor() const { return -1; }
};

// A file descriptor, written with no buffer of its own: every line is out when `write`
// returns, as a status bar reading a pipe needs.
class DescriptorOutput final : public Output {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  bool write(std::string_view text) override;
  int error() const override { return error_; }
  int descriptor() const override { return fd_; }

 private:
  int fd_;
  int error_ = 0;
};

// Collects what is written; for the pieces that build text before it goes out.
class TextOutput final : public Output {
 public:
  bool write(std::string_view text) override {
    text_ += text;
    return true;
  }
  int error() const override { return 0; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace quorvel::cli
