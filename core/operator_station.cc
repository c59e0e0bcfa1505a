// The operator's own station, and the banner line and sign-off made of it.
#include "core/operator_station.h"

#include "core/layout.h"
#include "core/station_state.h"

// Holds the station record, while both functions build their line from their argument alone, never
// from that record.
OperatorStation operatorStation;

std::string BannerCallLine(const std::string& call) {
  if (call.empty()) return bannerLines[2];
  // Both border columns are excluded: 79 - 50 - 1 = 28.
  const int width = BannerBox.x2 - BannerBox.x1 - 1;
  std::string spaced;
  for (char c : call) spaced += std::string(spaced.empty() ? "" : " ") + c;
  std::string text = "** " + spaced + " **";
  // Spaced, n characters take 2n + 5 columns: 11 give 27 and fit, 12 give 29.
  if (static_cast<int>(text.size()) > width) text = "** " + call + " **";
  // Rounds up, so an odd spare column goes left: 15 characters leave 13, indent 7.
  int indent = (width - static_cast<int>(text.size()) + 1) / 2;
  // A negative indent cast to size_t would become a huge count.
  return std::string(static_cast<size_t>(indent < 0 ? 0 : indent), ' ') + text;
}

std::string SignOffLine(const OperatorStation& own) {
  // Must come first: the single-field cases below rely on the other field being set.
  if (own.call.empty() && own.name.empty()) return signOffText;
  if (own.call.empty()) return "73 de " + own.name + "!";
  if (own.name.empty()) return "73 de " + own.call + "!";
  return "73 de " + own.name + " - " + own.call + "!";
}
