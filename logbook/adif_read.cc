// The ADI reader.
#include "logbook/adif_read.h"

#include <cstring>

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool NameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether text at `at` is "<" word ">" in any case.
bool TagIs(std::string_view text, size_t at, const char* word) {
  size_t n = std::strlen(word);
  if (at + n + 2 > text.size() || text[at] != '<' || text[at + n + 1] != '>') return false;
  for (size_t i = 0; i < n; i++)
    if (Upper(text[at + 1 + i]) != word[i]) return false;
  return true;
}

// Reads "<NAME:LENGTH[:TYPE]>value" at `at`; on success sets the name (upper
// case), the value and the position after it.
bool ReadField(std::string_view text, size_t at, std::string& name, std::string_view& value, size_t& after) {
  size_t i = at + 1;
  size_t start = i;
  while (i < text.size() && NameChar(text[i])) i++;
  if (i == start || i >= text.size() || text[i] != ':') return false;
  name.assign(text.substr(start, i - start));
  for (char& c : name) c = Upper(c);
  i++;
  size_t length = 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (++digits > 9) return false;
    length = length * 10 + static_cast<size_t>(text[i] - '0');
    i++;
  }
  if (digits == 0 || i >= text.size()) return false;
  if (text[i] == ':') {  // the type
    i++;
    while (i < text.size() && text[i] != '>' && text[i] != '<') i++;
  }
  if (i >= text.size() || text[i] != '>') return false;
  i++;
  if (length > text.size() - i) return false;
  value = text.substr(i, length);
  after = i + length;
  return true;
}

// Where the next "<EOR>" (any case) ends, from `from`; npos when none.
size_t AfterNextEor(std::string_view text, size_t from) {
  for (size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1))
    if (TagIs(text, at, "EOR")) return at + 5;
  return std::string_view::npos;
}

}  // namespace

const std::string* AdifReadRecord::Find(const char* name) const {
  for (const auto& field : fields)
    if (field.first == name) return &field.second;
  return nullptr;
}

void ReadAdif(std::string_view text, bool fromMiddle, const std::function<void(const AdifReadRecord&)>& onRecord) {
  size_t at = 0;
  if (fromMiddle) {
    at = AfterNextEor(text, 0);
    if (at == std::string_view::npos) return;
  } else if (!text.empty() && text[0] != '<') {
    // A header: its fields are passed over up to <EOH>. A file with no
    // <EOH> has no header.
    for (size_t p = text.find('<'); p != std::string_view::npos; p = text.find('<', p + 1))
      if (TagIs(text, p, "EOH")) {
        at = p + 5;
        break;
      }
  }
  AdifReadRecord record;
  std::string name;
  while (at < text.size()) {
    size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    std::string_view value;
    size_t after;
    if (TagIs(text, open, "EOR")) {
      if (!record.fields.empty()) onRecord(record);
      record.fields.clear();
      at = open + 5;
    } else if (TagIs(text, open, "EOH")) {
      // A header that began with "<": what came before it was the header.
      record.fields.clear();
      at = open + 5;
    } else if (ReadField(text, open, name, value, after)) {
      record.fields.emplace_back(name, std::string(value));
      at = after;
    } else {
      at = open + 1;
    }
  }
}
