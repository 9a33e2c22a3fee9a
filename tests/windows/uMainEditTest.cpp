// The frame's turn and flip commands: the canvas turned or flipped as the engine does it, one undo
// step that gives back the old size and every byte, Redo, the mark, the scroll ranges following
// the new size at the same zoom.
#include "FrameFixture.h"

#include "ImageFileFixtures.h"
#include "ptvTransforms.h"

#include <QScrollBar>
#include <gtest/gtest.h>

using namespace ptv;
using namespace ptv::test;

TEST_F(TFrameFixture, TurnsAndFlipsAreOneUndoStepEach) {
    struct Case {
        const char* Name;
        TfrmMain::TTurn Turn;
        bool Swaps;
        void (*Expected)(const TBitmap&, TBitmap&);
    } cases[] = {
        {"clockwise", TfrmMain::tnClockwise, true, RotateClockwise},
        {"counter-clockwise", TfrmMain::tnCounterClockwise, true, RotateCounterClockwise},
        {"half", TfrmMain::tnHalf, false, [](const TBitmap& s, TBitmap& t) { t.Assign(s), Rotate180(t); }},
        {"flip horizontally", TfrmMain::tnFlipHorizontally, false,
         [](const TBitmap& s, TBitmap& t) { t.Assign(s), FlipHorizontally(t); }},
        {"flip vertically", TfrmMain::tnFlipVertically, false,
         [](const TBitmap& s, TBitmap& t) { t.Assign(s), FlipVertically(t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmDoc* doc = NewDoc(31, 20);
        for (int y = 0; y < 20; ++y)
            for (int i = 0; i < 3 * 31; ++i)
                doc->FImage.ScanLine(y)[i] = std::uint8_t(i * 5 + y * 17);
        doc->SetZoom(0.37);
        TBitmap before, expected;
        before.Assign(doc->FImage);
        c.Expected(before, expected);

        Frame.TurnClick(c.Turn);
        EXPECT_TRUE(SamePixels(doc->FImage, expected));
        EXPECT_TRUE(doc->FModified);
        EXPECT_EQ(doc->FHistory.UndoCount(), 1);
        EXPECT_DOUBLE_EQ(doc->GetZoom(), 0.37);
        const int width = c.Swaps ? 20 : 31, height = c.Swaps ? 31 : 20;
        EXPECT_EQ(doc->sbHoriz->maximum(), width / 2);
        EXPECT_EQ(doc->sbVert->minimum(), -height / 2);

        Frame.miUndoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, before)) << "Undo gives back the old size and every byte";
        EXPECT_EQ(doc->sbHoriz->maximum(), 31 / 2);
        Frame.miRedoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, expected));
        doc->FModified = false;
        doc->parentWidget()->close();
    }
}
