// media/brightarea.h: the bright image circle of a fish-eye picture, measured
// on the luma plane of every H.264 picture for the fish-eye test.
//
// Callable from any thread; pure functions over the values given.
//
// MeasureBrightArea reads rows `stride` bytes apart (decoders pad their rows)
// and only the rows and columns its box scans need: the middle third of the
// rows and the columns from one third to one half of the width. A null plane,
// a non-positive size or a stride below the width measures nothing and leaves
// the four values as they are. A pixel is bright when its luma is above the
// threshold. The box is then put through CorrectBrightArea.
//
// CorrectBrightArea replaces an implausible box (too wide for its height, or
// smaller than 0.7 of the picture height either way) by a fixed one; its
// arithmetic is single-precision, as the stations' measurements were made.
#pragma once

#include <cstdint>

void MeasureBrightArea(const uint8_t* plane, int width, int height, int stride, int32_t* left,
                       int32_t* right, int32_t* top, int32_t* bottom, uint8_t threshold);

void CorrectBrightArea(int32_t* left, int32_t* right, int32_t* top, int32_t* bottom, int height,
                       int width);
