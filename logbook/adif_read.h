// Reading an ADI file: the records of whatever a logger wrote, tolerant of
// what ADIF allows and of much it does not. A text before the first "<" is
// a header, ended by <EOH>; field names and <EOH>/<EOR> count in any case;
// anything between fields is passed over; a field's type ("<FREQ:6:N>")
// is ignored. What cannot be read (a tag without a length, a length past
// the end of the text) is passed over a character at a time, so a broken
// file yields the records it still has and never more work than its size.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AdifReadRecord {
  std::vector<std::pair<std::string, std::string>> fields;  // names in upper case, values as written
  // The value of the field named (upper case), or nullptr.
  const std::string* Find(const char* name) const;
};

// Calls onRecord for each record ended by <EOR>, in file order. With
// fromMiddle the text starts at no known place (the tail of a long file):
// everything up to the first <EOR> is passed over.
void ReadAdif(std::string_view text, bool fromMiddle, const std::function<void(const AdifReadRecord&)>& onRecord);
