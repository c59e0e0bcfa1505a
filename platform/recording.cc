// Recordings of a receive line. (To be written.)
#include "platform/recording.h"

namespace platform {

bool Recording::ParseFile(const std::string&, Recording&, std::string& error) {
  error = "recordings are not supported yet";
  return false;
}
bool Recording::ParseText(const std::string&, const std::string&, Recording&, std::string& error) {
  error = "recordings are not supported yet";
  return false;
}
void Recording::Add(bool tone, int64_t nanoseconds) {
  segments_.push_back({tone, nanoseconds});
  total_ += nanoseconds;
  ends_.push_back(total_);
}
bool Recording::ToneAtTick(uint64_t) const { return false; }
uint64_t Recording::LengthTicks() const { return 0; }
std::string Recording::ToText() const { return ""; }

}  // namespace platform
