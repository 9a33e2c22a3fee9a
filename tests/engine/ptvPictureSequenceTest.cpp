// The picture's history against a plain model of whole copies: a random sequence of layer
// operations, strokes on random layers, whole-picture commands, undos and redos, each checked
// against the list of complete states (the canvas, every layer's pixels, the tree with its
// settings and the picture as shown) that a history of copies would keep.
#include "ptvLayerStack.h"
#include "ptvPicture.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace ptv;

namespace {

// Nothing in the sequence changes the canvas size, so the buffers for the picture as shown and for
// the layers are sized from these constants.
constexpr int Width = 96, Height = 64;

// Everything a state of the picture is, as plain values.
struct TState {
    std::vector<std::uint8_t> Canvas;
    std::vector<TRgba> Shown;
    std::string Tree;
    std::vector<std::vector<TRgba>> Layers; // each layer's pixels over the canvas, in tree order

    // Compares member by member. The tests use it for whole states, while Matches goes through the
    // members one at a time to name the one that differs.
    bool operator==(const TState&) const = default;
};

// Writes the tree as text, walking each list from its last node to its first. Ids are part of it,
// so an undo has to bring back the same nodes and not just similar ones. Flags are written as
// words when they depart from the plain case, so an isolated node adds nothing and one that is not
// adds " passthrough".
void Outline(const std::vector<TLayerNode>& list, std::string& text) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const TLayerNode& n = *it;
        text += std::to_string(n.Id) + ":" + n.Name + (n.Group ? " group" : "") +
                (n.Visible ? "" : " hidden") + " o" + std::to_string(n.Opacity) + " m" +
                std::to_string(n.Mode) + (n.ClipToBelow ? " clip" : "") + (n.LockAlpha ? " lockalpha" : "") +
                (n.Locked ? " locked" : "") + (n.Isolated ? "" : " passthrough") + " @" +
                std::to_string(n.OffsetX) + "," + std::to_string(n.OffsetY);
        // The brackets keep the nesting in the text: a layer inside a group and the same layer
        // beside it give different strings.
        if (n.Group) {
            text += " [";
            Outline(n.Children, text);
            text += "]";
        }
        text += "; ";
    }
}

// Adds one grid per layer, depth first; a group adds no grid of its own, just those of its
// children. PixelAt takes canvas coordinates, so what a surface holds outside the canvas is not
// compared, and a changed offset with equal pixels shows up through the tree's text instead.
void LayerPixels(const std::vector<TLayerNode>& list, std::vector<std::vector<TRgba>>& out) {
    for (const TLayerNode& n : list) {
        if (n.Group) {
            LayerPixels(n.Children, out);
            continue;
        }
        // The reference stays good because nothing else is added to the outer list until this
        // layer's 96 x 64 = 6144 pixels are in.
        std::vector<TRgba>& pixels = out.emplace_back();
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                pixels.push_back(n.PixelAt(x, y));
    }
}

TState StateOf(const TPicture& picture) {
    TState state;
    // Copied row by row, 3 bytes a pixel, so that nothing beyond a row's pixels gets into the
    // comparison.
    for (int y = 0; y < picture.Height(); ++y)
        state.Canvas.insert(state.Canvas.end(), picture.Canvas().ScanLine(y),
                            picture.Canvas().ScanLine(y) + 3 * picture.Width());
    // Composite writes into the caller's buffer with a row length of Width, so the buffer needs
    // its full size first.
    state.Shown.resize(std::size_t(Width) * Height);
    picture.Composite({0, 0, Width, Height}, state.Shown.data(), Width);
    // The background's visibility belongs to the stack and not to a node, so Outline would miss
    // it.
    state.Tree = picture.Layers().BackgroundVisible ? "" : "background hidden; ";
    Outline(picture.Layers().Nodes(), state.Tree);
    LayerPixels(picture.Layers().Nodes(), state.Layers);
    return state;
}

// The history of whole copies: the states back, the present, the states forward.
struct TModel {
    // Now is the index of the present state, so there are Now steps back and States.size() - 1 -
    // Now forward.
    std::deque<TState> States;
    std::size_t Now = 0;

    // Cuts off the forward states before adding the new one, as a new step ends the redo list.
    // With five states and Now at 2, three are kept, the new one becomes the fourth and Now is 3.
    void Step(TState state) {
        States.resize(Now + 1);
        States.push_back(std::move(state));
        ++Now;
        // There is one more state than there are steps: 30 steps need 31 states. When a 32nd
        // arrives the oldest goes, and Now drops from 31 to 30 so that it still points at the
        // state just added.
        if (States.size() > std::size_t(TPicture::HistoryLimit) + 1) {
            States.pop_front();
            --Now;
        }
    }
};

// Runs the picture and the model side by side: each operation is done on Picture, then its result
// is recorded in Model, and Matches compares the two. All choices come from one seeded generator,
// so a seed and a step number are enough to repeat a failure; adding or reordering draws changes
// every later choice of a run.
class TSequence {
public:
    explicit TSequence(std::uint32_t seed) : FRandom(seed) {
        TBitmap canvas(Width, Height, pf24bit);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                std::uint8_t* p = canvas.ScanLine(y) + 3 * x;
                // A gradient makes misplaced pixels visible. The largest values are 190, 189 and
                // 158, so none wraps in a byte.
                p[0] = std::uint8_t(x * 2);
                p[1] = std::uint8_t(y * 3);
                p[2] = std::uint8_t(x + y);
            }
        // Putting the canvas in makes no step, so the first state is taken after it and the model
        // starts with Now at 0.
        Picture.SwapCanvas(canvas);
        Model.States.push_back(StateOf(Picture));
    }

    // Gives 0 to n - 1 with both ends possible. n must be at least 1, since the distribution needs
    // a range that is not empty.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    // Any node's id, or the background's when there is none (or by chance).
    TLayerId AnyNode(bool background = false) {
        const std::vector<TLayerRow> rows = Picture.Layers().Rows();
        // With the background allowed there is one more number to draw: for three rows k runs from
        // 0 to 3, and 3 stands for the background.
        const int n = int(rows.size()) + (background ? 1 : 0);
        if (n == 0)
            return BackgroundId;
        const int k = Below(n);
        return k < int(rows.size()) ? rows[std::size_t(k)].Node->Id : BackgroundId;
    }

    TLayerId AnyGroup() {
        // Starting the list with BackgroundId means that Below gets at least 1 even when there are
        // no groups.
        std::vector<TLayerId> groups{BackgroundId};
        for (const TLayerRow& row : Picture.Layers().Rows())
            if (row.Node->Group)
                groups.push_back(row.Node->Id);
        return groups[std::size_t(Below(int(groups.size())))];
    }

    // A change of the layers: a step when made, none when refused.
    void Change(const std::function<bool(TLayerStack&)>& change, std::string what) {
        // Set before the change, so that a failure message names a refused operation too. After a
        // refusal the model stays as it is, and Matches then checks that the picture and both
        // counts, redo steps included, did not move.
        Last = what;
        if (Picture.ChangeLayers(change))
            Model.Step(StateOf(Picture));
    }

    void Stroke() {
        const TLayerId layer = AnyNode(true);
        // The active layer is not part of TState, so choosing one needs no step. The choice may be
        // a group, or a locked or hidden layer; the stroke still counts as a step there, even if
        // its dabs change nothing.
        Picture.SetActiveLayer(layer);
        const int side = 3 + Below(20);
        TBitmap mask(side, side, pf8bit), colours(side, side, pf24bit);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                mask.ScanLine(y)[x] = std::uint8_t(Below(4) == 0 ? 255 : Below(200));
                std::uint8_t* p = colours.ScanLine(y) + 3 * x;
                p[0] = std::uint8_t(Below(256));
                p[1] = std::uint8_t(Below(256));
                p[2] = std::uint8_t(Below(256));
            }
        Picture.FFillColor = TColor(Below(0x1000000));
        Picture.BeginStroke(mask, colours, Below(5) == 0);
        TDabSettings settings;
        settings.BlendMode = Below(BlendModeCount);
        settings.Absorption = Below(3) * 0.4;
        settings.PickUpAllLayers = Below(2) == 0;
        const int dabs = 1 + Below(5);
        // Now and then a change of the layers comes between two dabs: the dabs after it belong to
        // its step, as a canvas's dabs belong to the newest step.
        const int between = Below(4) == 0 ? Below(dabs) : -1;
        // The step begins with BeginStroke and not with the first dab, so the model steps here.
        // The dabs then change this newest state, which is written again below.
        Model.Step(StateOf(Picture));
        for (int k = 0; k < dabs; ++k) {
            if (Below(6) == 0) // another layer chosen while the stroke drains
                Picture.SetActiveLayer(AnyNode(true));
            if (k == between) {
                // Brings the state up to the dabs painted so far before a change can add another.
                // With four dabs and a change before dab 2, dabs 0 and 1 belong to the stroke's
                // state, and 2 and 3 to the change's. If the change is refused, Now stays and all
                // four belong to the stroke.
                Model.States[Model.Now] = StateOf(Picture);
                // Half of the time the stroke's own layer gets new pixels.
                if (Below(2) == 0)
                    NewPixels(layer);
                else
                    LayerChange();
            }
            // The centres run from 10 pixels before the canvas to 9 past its last column or row
            // plus one, so some dabs are cut by an edge. The strength goes from 1 up to the full
            // 65536. Draws inside braces are made from left to right, which keeps their order
            // fixed.
            Picture.PaintDab({Below(Width + 20) - 10, Below(Height + 20) - 10, 1 + Below(65536)}, settings);
        }
        // Set at the end because a change between the dabs puts its own name here.
        Last = "stroke on " + std::to_string(layer) + (between >= 0 ? " and a change between" : "");
        Model.States[Model.Now] = StateOf(Picture);
    }

    // A whole-picture command: the background inverted, every layer's surface moved.
    void Whole() {
        const int dx = Below(7) - 3, dy = Below(7) - 3;
        // Both functions, one for the canvas and one for the layers, make up a single step, so the
        // model steps once, even when dx and dy are both 0.
        Picture.ChangeWhole(
            [](const TBitmap& canvas, TBitmap& changed) {
                changed.Assign(canvas);
                for (int y = 0; y < changed.Height(); ++y)
                    for (int x = 0; x < 3 * changed.Width(); ++x)
                        changed.ScanLine(y)[x] = std::uint8_t(255 - changed.ScanLine(y)[x]);
            },
            [&](TLayerStack& layers) {
                // A std::function, because the function has to call itself for the children of
                // each node.
                std::function<void(std::vector<TLayerNode>&)> move = [&](std::vector<TLayerNode>& list) {
                    for (TLayerNode& n : list) {
                        n.OffsetX += dx;
                        n.OffsetY += dy;
                        // A command makes new surfaces; the old ones stay the step's.
                        if (n.Pixels)
                            n.Pixels = std::make_shared<TRgbaTiles>(*n.Pixels);
                        move(n.Children);
                    }
                };
                move(layers.Nodes());
            });
        Last = "whole";
        Model.Step(StateOf(Picture));
    }

    // Called with nothing left to undo as well: the model then stays at 0, and the picture has to
    // stay put too.
    void Undo() {
        Last = "undo";
        Picture.Undo();
        if (Model.Now > 0)
            --Model.Now;
    }

    void Redo() {
        Last = "redo";
        Picture.Redo();
        // Written as a sum because the values are unsigned. At the newest state the redo must
        // leave the picture alone.
        if (Model.Now + 1 < Model.States.size())
            ++Model.Now;
    }

    void RandomStep() {
        // Of 17 equal chances, 9 are layer changes, 3 strokes, 1 a whole-picture command, 2 undo
        // and 2 redo. Undo and redo run one to three times in a row, and the tests compare after
        // the last of them.
        const int what = Below(17);
        if (what < 9)
            LayerChange(what);
        else if (what < 12)
            Stroke();
        else if (what == 12)
            Whole();
        else if (what < 15)
            for (int k = Below(3); k >= 0; --k)
                Undo();
        else
            for (int k = Below(3); k >= 0; --k)
                Redo();
    }

    // A layer's pixels changed by a command: a new surface, the old one left to the step.
    void NewPixels(TLayerId id) {
        // Drawn before the change is tried, so a refused change uses up as many random numbers as
        // one that is made.
        const int x = Below(Width), y = Below(Height), value = Below(256);
        Change(
            [=](TLayerStack& s) {
                TLayerNode* n = s.Find(id);
                if (!n || !n->Pixels)
                    return false;
                auto pixels = std::make_shared<TRgbaTiles>(*n->Pixels);
                // A quarter of the values clear the surface; the others set one pixel. The place
                // is chosen on the canvas and the offset taken off: x = 10 on a layer at offset -3
                // is column 13 of its surface.
                if (value < 64)
                    pixels->Clear();
                else
                    pixels->SetPixel(x - n->OffsetX, y - n->OffsetY, {1, 2, std::uint8_t(value), 200});
                n->Pixels = pixels;
                return true;
            },
            "new pixels");
    }

    void LayerChange(int which = -1) {
        // RandomStep passes 0 to 8, and without an argument the same range is drawn, so the
        // default case stands for 7, a change of settings.
        switch (which >= 0 ? which : Below(9)) {
        case 8:
            NewPixels(AnyNode());
            break;
        case 0:
            // Calls that return an id report a refusal with BackgroundId, which is turned here
            // into the false that Change expects.
            Change([](TLayerStack& s) { return s.NewLayer() != BackgroundId; }, "new layer");
            break;
        case 1:
            Change([](TLayerStack& s) { return s.NewGroup() != BackgroundId; }, "new group");
            break;
        case 2: {
            const TLayerId id = AnyNode();
            Change([id](TLayerStack& s) { return s.Duplicate(id) != BackgroundId; }, "duplicate");
            break;
        }
        case 3: {
            const TLayerId id = AnyNode();
            Change([id](TLayerStack& s) { return s.Delete(id); }, "delete");
            break;
        }
        case 4: {
            const TLayerId id = AnyNode();
            Change([id](TLayerStack& s) { return s.MoveUp(id); }, "up");
            break;
        }
        case 5: {
            const TLayerId id = AnyNode();
            Change([id](TLayerStack& s) { return s.MoveDown(id); }, "down");
            break;
        }
        case 6: {
            // The parent may be the node itself or a group inside it, and the index may lie past
            // the end of the list. Whatever MoveTo answers decides whether the model steps.
            const TLayerId id = AnyNode(), parent = AnyGroup();
            const int index = Below(4);
            Change([=](TLayerStack& s) { return s.MoveTo(id, parent, index); }, "move to");
            break;
        }
        default: {
            const TLayerId id = AnyNode();
            const int what = Below(8), value = Below(256);
            Change(
                [=](TLayerStack& s) {
                    TLayerNode* n = s.Find(id);
                    // Handled before the check for a node, since the background's visibility can
                    // change in a picture that has no layers.
                    if (what == 7) {
                        s.BackgroundVisible = !s.BackgroundVisible;
                        return true;
                    }
                    if (!n)
                        return false;
                    switch (what) {
                    case 0:
                        n->Opacity = std::uint8_t(value);
                        break;
                    case 1:
                        n->Visible = !n->Visible;
                        break;
                    case 2:
                        // The remainder keeps the mode from 0 to LayerModeCount - 1.
                        n->Mode = value % LayerModeCount;
                        break;
                    case 3:
                        n->ClipToBelow = !n->ClipToBelow;
                        break;
                    case 4:
                        n->LockAlpha = !n->LockAlpha;
                        break;
                    case 5:
                        n->Locked = !n->Locked;
                        break;
                    default:
                        n->Isolated = !n->Isolated;
                        break;
                    }
                    return true;
                },
                "settings");
            break;
        }
        }
    }

    // The picture is the model's present state, and the history has as many steps each way.
    ::testing::AssertionResult Matches() {
        // The counts are compared first: if they differ, the model's present state is not the one
        // to hold the picture against.
        if (Picture.History().UndoCount() != int(Model.Now) ||
            Picture.History().RedoCount() != int(Model.States.size() - 1 - Model.Now))
            return ::testing::AssertionFailure()
                   << "after " << Last << ": " << Picture.History().UndoCount() << " back and "
                   << Picture.History().RedoCount() << " forward, the model " << Model.Now << " and "
                   << Model.States.size() - 1 - Model.Now;
        const TState now = StateOf(Picture);
        const TState& expected = Model.States[Model.Now];
        // The tree comes before the pixels because its message prints both texts, which tells more
        // than a bare difference in the picture as shown.
        if (now.Tree != expected.Tree)
            return ::testing::AssertionFailure()
                   << "after " << Last << ": the tree is\n  " << now.Tree << "\nnot\n  " << expected.Tree;
        if (now.Shown != expected.Shown)
            return ::testing::AssertionFailure() << "after " << Last << ": the picture as shown differs";
        if (now.Canvas != expected.Canvas)
            return ::testing::AssertionFailure() << "after " << Last << ": the background differs";
        if (now.Layers != expected.Layers)
            return ::testing::AssertionFailure() << "after " << Last << ": a layer's pixels differ";
        return ::testing::AssertionSuccess();
    }

    TPicture Picture;
    TModel Model;
    std::string Last = "the start";

private:
    std::mt19937 FRandom;
};

// Short runs, within the history's 30 steps: every step matches the model, and undoing everything
// gives the start back exactly, redoing everything the end.
TEST(PictureSequence, ShortRunsUndoToTheStart) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TSequence run(seed);
        for (int k = 0; k < 24; ++k) {
            run.RandomStep();
            ASSERT_TRUE(run.Matches()) << "step " << k;
        }
        // The last state and not the present one: a run may end on undos, and redoing everything
        // leads to the newest state.
        const TState end = run.Model.States.back();
        while (run.Picture.History().UndoCount() > 0) {
            run.Undo();
            ASSERT_TRUE(run.Matches());
        }
        EXPECT_EQ(StateOf(run.Picture), run.Model.States.front());
        // The picture and the model must run out of steps at the same moment.
        ASSERT_EQ(run.Model.Now, 0u);
        while (run.Picture.History().RedoCount() > 0)
            run.Redo();
        EXPECT_EQ(StateOf(run.Picture), end);
    }
}

// Long runs, past the 30 steps: the oldest go as the model's do, and every step still matches.
TEST(PictureSequence, LongRunsMatchTheModel) {
    for (std::uint32_t seed = 100; seed < 104; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TSequence run(seed);
        for (int k = 0; k < 400; ++k) {
            run.RandomStep();
            ASSERT_TRUE(run.Matches()) << "step " << k;
        }
        // Goes back to the oldest state still kept, which after the dropped steps need not be the
        // start. Matches then also demands that the model's Now is 0.
        while (run.Picture.History().UndoCount() > 0)
            run.Undo();
        EXPECT_TRUE(run.Matches());
    }
}

} // namespace
