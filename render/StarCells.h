#pragma once

#include <cstdint>
#include <vector>

namespace kavo
{

// The composite's star field lies in square cells of 1/starCellsPerHeight of the
// target's height, counted from its bottom-left corner; about one cell in forty
// holds a star. Which ones is decided on the GPU (a cell pass marks them); the
// star light is then drawn over those cells alone instead of being evaluated for
// every pixel.
inline constexpr float starCellsPerHeight = 70.0f;

// Columns and rows of cells that a target of width x height pixels reaches into,
// with one to spare in each direction.
int starCellColumns (int width, int height) noexcept;
int starCellRows() noexcept;

// Appends two triangles per marked cell to out, four floats per vertex: x, y in
// target pixels (origin bottom-left) and the cell's column and row. marks holds
// one RGBA pixel per cell, rows from the bottom; a cell is marked when its red
// byte is not zero. Each quad reaches one pixel beyond its cell and is clipped to
// the target.
void appendStarCellQuads (const uint8_t* marks, int columns, int rows, int width, int height,
                          std::vector<float>& out);

} // namespace kavo
