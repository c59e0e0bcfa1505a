// Where things are on the 80x25 main screen: the windows the receive side
// writes into, the status line's fields, the file lines, the correspondent
// box and the button area of buffer boxes and slot labels. Positions are
// 1-based screen columns and rows.
#pragma once

#include <cstdint>

// A rectangle of the screen, corners inclusive: the console window that
// text is written through.
struct ScreenArea {
  int16_t x1, y1, x2, y2;
};

// The insides of the main screen's boxes.
constexpr ScreenArea InputArea{4, 2, 76, 3};       // INPUT: the raw samples
constexpr ScreenArea CorrectedArea{4, 6, 76, 7};   // CORRECTED: the element patterns
constexpr ScreenArea TextArea{4, 10, 45, 17};      // TEXT: the decoded text
constexpr ScreenArea StatusArea{4, 24, 78, 24};    // the status line's fields
constexpr ScreenArea FullScreen{1, 1, 80, 25};

// The status line, row 24: the column where each field's value starts.
constexpr int16_t StatusRow = 24;
constexpr int16_t SpeedColumn = 9;         // receive speed, 3 digits after "SPEED:"
constexpr int16_t SpeedResetColumn = 10;   // where Home writes "..." over the speed
constexpr int16_t SynchroColumn = 24;      // "AUTO F", "AUTO S" or "MANUAL"
constexpr int16_t RxPortColumn = 39;       // the digit of "RX: COMn"
constexpr int16_t RxLineColumn = 41;       // the line name after "RX: COMn/"
constexpr int16_t WordSepColumn = 58;      // 2 digits after "WORD-SEP: "
constexpr int16_t TxSpeedColumn = 67;      // 3 digits after "TX: "
constexpr int16_t TxPortColumn = 74;       // the digit of "/COMn"

// The speeds in words per minute on the status box's top border, row 23:
// " nnn WPM " from these columns, so that the figure stands above the
// receive speed's digits (9..11) and above the transmit speed's (67..69).
constexpr int16_t WpmRow = 23;
constexpr int16_t RxWpmColumn = 8;
constexpr int16_t TxWpmColumn = 66;
constexpr int16_t WpmWidth = 9;

// A status field's column inside StatusArea, the window through which the
// fields are rewritten.
constexpr int16_t StatusField(int16_t column) { return static_cast<int16_t>(column - StatusArea.x1 + 1); }

// The status box's bottom border, row 25: the device behind the receive
// port, "COMn: NAME", ends under the RX field at RxDeviceLastColumn and may
// reach back to RxDeviceFirstColumn; the transmit port's ends under the TX
// field.
constexpr int16_t DeviceRow = 25;
constexpr int16_t RxDeviceFirstColumn = 3, RxDeviceLastColumn = 45;
constexpr int16_t TxDeviceFirstColumn = 47, TxDeviceLastColumn = 77;

// The file lines: "BUFFERS FILE:", "MACROS  FILE:" and "CONFIG  FILE:" at
// FileLabelColumn, the file's name from FileNameColumn to the screen edge.
constexpr int16_t BufferFileRow = 20, MacroFileRow = 21, ConfigFileRow = 22;
constexpr int16_t FileLabelColumn = 51, FileNameColumn = 66, FileNameEnd = 79;

// The correspondent box: labels and the values after them on rows 16..18.
constexpr ScreenArea CorrespondentBox{50, 15, 79, 19};
constexpr int16_t CorrespondentLabelColumn = 53, CorrespondentValueColumn = 65;
constexpr int16_t CallRow = 16, ReportRow = 17, NameRow = 18;

// The banner box, where test mode shows its notice.
constexpr ScreenArea BannerBox{50, 9, 79, 14};
constexpr int16_t TestNoticeColumn = 57, TestNoticeRow = 12;

// The button area: the buffer boxes F1..F8, six columns each, on rows
// 19..21, and the slot labels 0..E and F, three columns each, on row 22.
constexpr ScreenArea BufferBoxes{1, 19, 49, 21};
constexpr int16_t BufferBoxWidth = 6;
constexpr int16_t MacroLabelRow = 22, MacroLabelWidth = 3;

// The mouse pointer's units: 8 a column and 8 a row, from 0 at the top left.
constexpr int16_t PointerUnits = 8;
constexpr int16_t PointerX(int16_t column) { return static_cast<int16_t>((column - 1) * PointerUnits); }
constexpr int16_t PointerY(int16_t row) { return static_cast<int16_t>((row - 1) * PointerUnits); }
