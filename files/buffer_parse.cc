/*
 * Each parser makes one pass, drawing cut lines from TextLines into a fixed array on the stack and
 * sorting them by their first characters.
 */
#include "files/buffer_parse.h"

#include "files/text_lines.h"

constexpr int BufferLineLength = 255, MacroLineLength = 45, LastMacroSlot = 15;

BufferFileContents ParseBufferFile(const uint8_t* data, size_t size) {
  BufferFileContents contents;
  TextLines lines(data, size);
  uint8_t line[BufferLineLength];
  int selected = 0;
  while (!lines.AtEnd()) {
    int length = lines.Next(line, BufferLineLength);
    if (length > 0 && line[0] == '!') {
      if (length > 1 && line[1] >= '1' && line[1] <= '8') {
        selected = line[1] - '0';
        // The count only rises: "!5" and then "!2" leaves it at 5.
        if (selected > contents.bufferCount) contents.bufferCount = static_cast<uint8_t>(selected);
      }
    } else if (length > 0 && line[0] == '#') {
    } else if (selected > 0) {
      contents.buffers[selected].Append(line, length);
    }
  }
  return contents;
}

MacroFileContents ParseMacroFile(const uint8_t* data, size_t size) {
  MacroFileContents contents;
  TextLines lines(data, size);
  uint8_t line[MacroLineLength];
  do {
    int length = lines.Next(line, MacroLineLength);
    // In a do-while, continue goes to the end test, so a file of comments alone still ends.
    if (length > 0 && (line[0] == '!' || line[0] == '#' || line[0] == '(')) continue;
    // Counting up from 3 first puts the first text in slot 4.
    contents.macroCount++;
    contents.slots[contents.macroCount].Assign(line, length);
  } while (!lines.AtEnd() && contents.macroCount != LastMacroSlot);
  return contents;
}
