// SPDX-License-Identifier: MIT
// How the files of the file layer report a failure: the message in *err
// ("cannot read USER.BBS: reason"), errno set, and false for the caller to
// return.
#pragma once

#include <string>
#include <string_view>

#include "common/file_io.h"

namespace file_io {

bool fail(std::string* err, std::string_view what, const std::string& path, int error);
// The failure the fault plan asked for, as an I/O error of the operation.
bool fault(std::string* err, Op op, const std::string& path);

}  // namespace file_io
