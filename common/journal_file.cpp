// SPDX-License-Identifier: MIT
#include "common/journal_file.h"

#include "common/file_io.h"

using file_io::File;

// The contents are synced before the directory, so true means that both the text and the name have
// reached the disk. A failure partway can leave an incomplete journal behind.
bool write_journal(const std::string& name, const std::string& text, std::string* err) {
  File file;
  if (!file.open(name, File::Mode::Create, err) ||
      !file.write_at(0, text.data(), text.size(), err) || !file.sync(err)) {
    return false;
  }
  file.close();
  return file_io::sync_directory(".", err);
}

bool read_trusted_journal(const std::string& name, std::uint64_t max_bytes, std::string* text,
                          std::string* err) {
  File file;
  file_io::Status st;
  // The status comes from the opened file, so the checks below concern the same file that is then
  // read.
  if (!file.open(name, File::Mode::Read, err) || !file.status(&st, err)) {
    return false;
  }
  if (st.owner != file_io::running_user() && st.owner != 0) {
    *err = "it belongs to another account (user " + std::to_string(st.owner) + ")";
    return false;
  }
  // Tests the write bits of group and others: 0644 passes, 0664 is refused.
  if ((st.mode & 022) != 0) {
    *err = "others may write to it";
    return false;
  }
  // Checked before the buffer is sized, so max_bytes also bounds the memory used.
  if (st.size > max_bytes) {
    *err = "it is " + std::to_string(st.size) + " bytes long";
    return false;
  }
  text->assign(static_cast<std::size_t>(st.size), '\0');
  std::size_t got = 0;
  if (st.size > 0 && !file.read_at(0, text->data(), text->size(), &got, err)) {
    return false;
  }
  // Drops the zero padding if fewer bytes arrived than the size promised.
  text->resize(got);
  return true;
}

bool remove_journal(const std::string& name, std::string* err) {
  bool missing = false;
  if (!file_io::remove_file(name, err, &missing)) return missing;
  std::string ignored;
  file_io::sync_directory(".", &ignored);
  return true;
}

bool read_journal_number(const std::string& text, std::uint64_t* out) {
  // Nineteen digits always fit in 64 bits, so n cannot wrap; "0" passes, "07" does not.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *out = n;
  return true;
}
