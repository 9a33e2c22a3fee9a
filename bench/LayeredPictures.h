// Pictures of many layers for the view's benchmarks: glazes laid all over the canvas, each layer
// its own surface and colours, at about half alpha.
#pragma once

#include "ptvPicture.h"

namespace ptv::bench {

// Adds count Normal layers above the background, each painted all over at alpha 128 with a
// pattern of its own, and makes the active-th from the bottom (1 for the lowest) the active one.
// One step of the history, as a layer command's.
inline void AddGlazes(TPicture& picture, int count, int active) {
    const int cols = (picture.Canvas().Width() + TRgbaTiles::TileSide - 1) / TRgbaTiles::TileSide;
    const int rows = (picture.Canvas().Height() + TRgbaTiles::TileSide - 1) / TRgbaTiles::TileSide;
    picture.ChangeLayers([&](TLayerStack& stack) {
        for (int i = 0; i < count; ++i) {
            TLayerNode& layer = *stack.Find(stack.NewLayer());
            TRgbaTiles::TTile pattern;
            for (int y = 0; y < TRgbaTiles::TileSide; ++y)
                for (int x = 0; x < TRgbaTiles::TileSide; ++x)
                    pattern[std::size_t(y * TRgbaTiles::TileSide + x)] = {std::uint8_t(x * 4 + i * 37),
                                                                          std::uint8_t(y * 4 + i * 91),
                                                                          std::uint8_t(i * 53 + x + y), 128};
            for (int ty = 0; ty < rows; ++ty)
                for (int tx = 0; tx < cols; ++tx)
                    layer.Pixels->TileForWriting(tx, ty) = pattern;
        }
        const std::vector<TLayerRow> all = stack.Rows();
        stack.SetActive(all[std::size_t(count - active)].Node->Id);
        return true;
    });
}

} // namespace ptv::bench
