// Popup windows, menus and message box. (To be written.)
#include "tui/popup.h"

void InitPopups() {}
void OpenPopup(int, int, int, int, const char*, uint8_t, uint8_t) {}
void ClosePopup() {}
