// A strict check of an ADI file, as the pickiest logger reads one: a header
// of text ending in <EOH>, then records of nothing but "<NAME:LENGTH>value"
// fields (blanks and line ends between them) ended by <EOR>, every length
// the bytes of its value, all of it printable ASCII, and every record with
// CALL, QSO_DATE, TIME_ON, BAND (one of ADIF's bands) and MODE.
#pragma once

#include <set>
#include <string>

// Empty when the file passes; else what is wrong, and where.
inline std::string StrictAdifProblem(const std::string& file) {
  static const std::set<std::string> bands = {
      "2190m", "630m", "560m", "160m", "80m",  "60m",  "40m",  "30m",    "20m", "17m", "15m",
      "12m",   "10m",  "8m",   "6m",   "5m",   "4m",   "2m",   "1.25m",  "70cm", "33cm", "23cm",
      "13cm",  "9cm",  "6cm",  "3cm",  "1.25cm", "6mm", "4mm", "2.5mm", "2mm", "1mm", "submm"};
  for (size_t i = 0; i < file.size(); i++) {
    unsigned char c = static_cast<unsigned char>(file[i]);
    if (c != '\n' && c != '\r' && (c < 32 || c > 126)) return "byte " + std::to_string(c) + " at " + std::to_string(i);
  }
  if (file.empty() || file[0] == '<') return "no header";
  size_t at = file.find("<EOH>");
  if (at == std::string::npos) return "the header does not end in <EOH>";
  at += 5;
  std::set<std::string> fields;
  int records = 0;
  for (;;) {
    while (at < file.size() && (file[at] == ' ' || file[at] == '\n' || file[at] == '\r')) at++;
    if (at == file.size()) break;
    std::string where = " at byte " + std::to_string(at);
    if (file[at] != '<') return "text between fields" + where;
    if (file.compare(at, 5, "<EOR>") == 0) {
      for (const char* needed : {"CALL", "QSO_DATE", "TIME_ON", "BAND", "MODE"})
        if (!fields.count(needed)) return "record " + std::to_string(records + 1) + " has no " + needed;
      fields.clear();
      records++;
      at += 5;
      continue;
    }
    size_t colon = file.find(':', at);
    size_t close = file.find('>', at);
    if (colon == std::string::npos || close == std::string::npos || colon > close)
      return "a tag without a length" + where;
    std::string name = file.substr(at + 1, colon - at - 1);
    std::string digits = file.substr(colon + 1, close - colon - 1);
    if (name.empty() || digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
      return "a malformed tag" + where;
    size_t length = std::stoul(digits);
    if (close + 1 + length > file.size()) return name + "'s length runs past the end";
    std::string value = file.substr(close + 1, length);
    size_t next = close + 1 + length;
    // The length must be the value's: what follows it starts the next
    // field or the record's end, after blanks.
    if (next < file.size() && file[next] != ' ' && file[next] != '\n' && file[next] != '<')
      return name + "'s length " + digits + " is not its value's" + where;
    if (fields.count(name)) return name + " twice in a record" + where;
    if (name == "BAND" && !bands.count(value)) return "BAND " + value + " is not one of ADIF's bands";
    fields.insert(name);
    at = next;
  }
  if (!fields.empty()) return "a record without <EOR>";
  if (records == 0) return "no records";
  return "";
}
