// A speed in words per minute written on the status box's top border.
#pragma once

// " nnn WPM " (the figure right-aligned in three columns, 0..999) from
// screen column `column` of the border row, in the border's own colour,
// beneath any popup over it: the figure shows as soon as nothing covers it.
void ShowSpeedInWordsPerMinute(int column, int wpm);
