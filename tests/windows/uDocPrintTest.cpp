/*
 * Prints a document to an in-memory printer and checks what would have reached the paper. A test
 * sizes the canvas, calls PrintImage with a footer text, a resolution in canvas pixels per inch
 * and the printer, then reads back the recorded pages. The paint engine opens the first page when
 * painting begins and the print engine adds the later ones; both write into one shared page list,
 * so drawing calls land on the newest page. Expected positions follow from the scale, printer dpi
 * divided by the given resolution, and from the footer's measured height.
 */
#include "uDoc.h"

#include "ptvShell.h"
#include "uSettings.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPrintEngine>
#include <QPrinter>
#include <gtest/gtest.h>

using namespace ptv;

namespace {

// What one page received.
struct TPage {
    std::vector<std::pair<QRectF, QRectF>> Images; // target on the page, source on the canvas
    std::vector<std::pair<QPointF, QString>> Texts;
    std::vector<QImage> Drawn; // the pictures the images were cut from
};

// A printer of our own: pages of a chosen size and resolution, every drawing call recorded, and
// faults on request. The engines live in a base class so that they outlive the QPrinter part.
struct TRecordingEngines {
    struct TPrint : QPrintEngine {
        int Width = 0, Height = 0, Dpi = 600;
        bool Active = false, FailNewPageAfterOne = false;
        std::vector<TPage>* Pages = nullptr;
        int* Ends = nullptr;
        // Properties are dropped here and read back as invalid values below, so page size and
        // resolution come from metric() alone.
        void setProperty(PrintEnginePropertyKey, const QVariant&) override {}
        QVariant property(PrintEnginePropertyKey) const override { return {}; }
        bool newPage() override {
            // The first page comes from TPaint::begin, so the list already holds one entry when
            // this is first called: with the flag set, the very first page change is refused.
            if (FailNewPageAfterOne && Pages->size() >= 1)
                return false;
            Pages->emplace_back();
            return true;
        }
        bool abort() override { return false; }
        int metric(QPaintDevice::PaintDeviceMetric metric) const override {
            switch (metric) {
            case QPaintDevice::PdmWidth:
                return Width;
            case QPaintDevice::PdmHeight:
                return Height;
            case QPaintDevice::PdmWidthMM:
                // Truncated to whole millimetres: 1000 pixels at 300 dpi are 84.67 mm and are
                // reported as 84.
                return int(Width * 25.4 / Dpi);
            case QPaintDevice::PdmHeightMM:
                return int(Height * 25.4 / Dpi);
            case QPaintDevice::PdmDpiX:
            case QPaintDevice::PdmDpiY:
            case QPaintDevice::PdmPhysicalDpiX:
            case QPaintDevice::PdmPhysicalDpiY:
                return Dpi;
            case QPaintDevice::PdmDepth:
                return 32;
            case QPaintDevice::PdmNumColors:
                return INT_MAX;
            case QPaintDevice::PdmDevicePixelRatio:
                return 1;
            case QPaintDevice::PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            }
            return 0;
        }
        QPrinter::PrinterState printerState() const override {
            // TPaint switches this flag in begin and end, so the printer counts as active just
            // while a painter is open on it.
            return Active ? QPrinter::Active : QPrinter::Idle;
        }
    };

    struct TPaint : QPaintEngine {
        TPrint* Print = nullptr;
        bool RefuseBegin = false;
        std::vector<TPage>* Pages = nullptr;
        int* Ends = nullptr;
        // Claiming all features keeps QPainter from emulating missing ones, which would change the
        // calls that get recorded.
        TPaint() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override {
            // Refusing before anything is recorded leaves the page list empty, which the failure
            // test relies on.
            if (RefuseBegin)
                return false;
            Print->Active = true;
            Pages->emplace_back();
            return true;
        }
        bool end() override {
            Print->Active = false;
            ++*Ends;
            return true;
        }
        void updateState(const QPaintEngineState&) override {}
        // A pixmap adds to Images but not to Drawn, so the two lists match index for index only on
        // pages drawn with images alone.
        void drawPixmap(const QRectF& r, const QPixmap&, const QRectF& sr) override {
            Pages->back().Images.emplace_back(r, sr);
        }
        void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                       Qt::ImageConversionFlags) override {
            Pages->back().Images.emplace_back(r, sr);
            Pages->back().Drawn.push_back(image);
        }
        // The point is the start of the text's baseline, not its top; a check of the footer's top
        // has to add the font's ascent.
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            Pages->back().Texts.emplace_back(p, item.text());
        }
        Type type() const override { return User; }
    };

    TPrint PrintEngine;
    TPaint PaintEngine;
    std::vector<TPage> Pages;
    int Ends = 0;
};

// The order of the bases matters: the engines are constructed before QPrinter and destroyed after
// it. QPrinter does not take ownership of engines set through setEngines.
struct TRecordingPrinter : TRecordingEngines, QPrinter {
    TRecordingPrinter(int width, int height, int dpi) : QPrinter(QPrinter::HighResolution) {
        PrintEngine.Width = width;
        PrintEngine.Height = height;
        PrintEngine.Dpi = dpi;
        // Both engines point into this very object, so it has to stay where it was built.
        PrintEngine.Pages = PaintEngine.Pages = &Pages;
        PrintEngine.Ends = PaintEngine.Ends = &Ends;
        PaintEngine.Print = &PrintEngine;
        setEngines(&PrintEngine, &PaintEngine);
    }

    // The height of "Mg" in the footer's font on this printer.
    int TextHeight() { return QFontMetrics(QFont(QStringLiteral("Arial"), 10), this).height(); }
};

struct TPrintFixture : testing::Test {
    TfrmSettings Settings;
    TfrmDoc Doc;

    void Canvas(int width, int height) {
        Doc.FImage.SetSize(width, height);
        FillBitmap(Doc.FImage, 0x00FFFFFF);
    }
};

} // namespace

TEST_F(TPrintFixture, ACanvasThatFitsGivesOnePageWithTheFooterBelowTheBody) {
    Canvas(100, 50);
    TRecordingPrinter printer(1000, 1200, 600); // s = 600 / 200 = 3
    Doc.PrintImage(QStringLiteral("Study in red"), 200, printer);
    // Measured rather than fixed, because the height depends on the font the system really
    // supplies.
    const int th = printer.TextHeight();
    ASSERT_GT(th, 0);
    ASSERT_EQ(printer.Pages.size(), 1u);
    EXPECT_EQ(printer.Ends, 1);
    const TPage& page = printer.Pages[0];
    ASSERT_EQ(page.Images.size(), 1u);
    // The body would show 333 by (1200 - th) / 3 canvas pixels; only the canvas itself is drawn,
    // each pixel 3 × 3 printer pixels, at the top left.
    EXPECT_EQ(page.Images[0].second.toRect(), QRect(0, 0, 100, 50));
    EXPECT_EQ(page.Images[0].first.toRect(), QRect(0, 0, 300, 150));
    ASSERT_EQ(page.Texts.size(), 1u);
    EXPECT_EQ(page.Texts[0].second, "Study in red");
    EXPECT_NEAR(page.Texts[0].first.y(), 1200 - th + QFontMetrics(QFont("Arial", 10), &printer).ascent(), 1)
        << "the footer's top sits on the body's bottom";
}

TEST_F(TPrintFixture, TilesComeBottomRightFirstAndEveryPageHasTheFooter) {
    TRecordingPrinter printer(900, 1000, 600);
    // The body's height in printer pixels: the page less the one line kept for the footer.
    const int ph = 1000 - printer.TextHeight();
    // s = 3: the body holds 300 canvas pixels across; 400 wide and a bit more than one body high
    // makes two columns and two rows.
    Canvas(400, ph / 3 + 40);
    // With a footer 100 pixels high, ph would be 900 and the body 300 canvas pixels high; the
    // canvas is then 340 high, leaving 40 for the second row.
    Doc.PrintImage(QStringLiteral("f"), 200, printer);
    ASSERT_EQ(printer.Pages.size(), 4u);
    const double across = 900 / 3.0, down = ph / 3.0;
    // Columns run from right to left and, within a column, rows from bottom to top, so the
    // top-left tile is printed last.
    const QPointF expected[] = {{across, down}, {across, 0}, {0, down}, {0, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(printer.Pages[i].Images.size(), 1u) << "page " << i;
        EXPECT_NEAR(printer.Pages[i].Images[0].second.left(), expected[i].x(), 0.5) << "page " << i;
        EXPECT_NEAR(printer.Pages[i].Images[0].second.top(), expected[i].y(), 0.5) << "page " << i;
        ASSERT_EQ(printer.Pages[i].Texts.size(), 1u) << "page " << i;
        EXPECT_EQ(printer.Pages[i].Texts[0].second, "f");
    }
    EXPECT_EQ(printer.Ends, 1);
}

TEST_F(TPrintFixture, AnExactMultipleAddsAColumnBeyondTheCanvas) {
    TRecordingPrinter printer(900, 1000, 600);
    Canvas(300, 20); // 300 × 3 = 900: exactly one page wide
    Doc.PrintImage(QStringLiteral("edge"), 200, printer);
    ASSERT_EQ(printer.Pages.size(), 2u) << "one more column, wholly beyond the canvas";
    // The right column is printed first, so the blank page comes before the one with the picture.
    EXPECT_TRUE(printer.Pages[0].Images.empty()) << "nothing of the canvas on the extra page";
    ASSERT_EQ(printer.Pages[0].Texts.size(), 1u) << "but its footer";
    ASSERT_EQ(printer.Pages[1].Images.size(), 1u);
    EXPECT_EQ(printer.Pages[1].Images[0].second.toRect(), QRect(0, 0, 300, 20));
}

TEST_F(TPrintFixture, AnEmptyFooterPrintsNoTextButKeepsItsLine) {
    Canvas(1500, 1500);
    TRecordingPrinter printer(1000, 1200, 300);
    // The scale is 300 / 300 = 1. The canvas is 1500 wide against a body of 1000, and higher than
    // the body too, hence two columns by two rows.
    Doc.PrintImage(QString(), 300, printer); // one canvas pixel per printer pixel
    const int ph = 1200 - printer.TextHeight();
    ASSERT_EQ(printer.Pages.size(), 4u);
    for (const TPage& page : printer.Pages)
        EXPECT_TRUE(page.Texts.empty());
    // The last page is the top-left tile, as tiles come bottom right first.
    const TPage& topLeft = printer.Pages.back();
    ASSERT_EQ(topLeft.Images.size(), 1u);
    EXPECT_EQ(topLeft.Images[0].first.toRect(), QRect(0, 0, 1000, ph)) << "the body leaves the footer's line";
    EXPECT_EQ(topLeft.Images[0].second.toRect(), QRect(0, 0, 1000, ph)) << "1 : 1";
    // Compared exactly, so the value must come from the dpi, 11.81; dividing the width by its
    // truncated millimetres would give 1000 / 84 = 11.90.
    EXPECT_EQ(PrinterPixelsPerMM(printer), 300 / 25.4);
}

TEST_F(TPrintFixture, APrinterThatFailsIsAnErrorAndTheJobIsEnded) {
    // At a scale of 3 the body holds 300 canvas pixels across, so 400 need a second column and the
    // job must ask for a new page.
    Canvas(400, 400);
    TRecordingPrinter closed(900, 1000, 600);
    closed.PaintEngine.RefuseBegin = true;
    EXPECT_THROW(Doc.PrintImage(QStringLiteral("x"), 200, closed), Exception);
    EXPECT_TRUE(closed.Pages.empty());

    TRecordingPrinter failing(900, 1000, 600);
    failing.PrintEngine.FailNewPageAfterOne = true;
    try {
        Doc.PrintImage(QStringLiteral("x"), 200, failing);
        // Reached only if nothing was thrown; the test then still goes on to check that the job
        // was ended.
        ADD_FAILURE() << "a refused page must be reported";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("new page"), std::string::npos) << error.what();
    }
    EXPECT_EQ(failing.Ends, 1) << "the job is ended after the failure";
}

// A picture with layers prints as it is shown, over white; one without prints its canvas.
TEST_F(TPrintFixture, LayersPrintAsShown) {
    Canvas(40, 30);
    // The plain pass has to come first: the layer added in the second stays in the picture.
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered);
        if (layered)
            Doc.FPicture.ChangeLayers([](TLayerStack& layers) {
                TLayerNode& layer = *layers.Find(layers.NewLayer());
                for (int y = 5; y < 20; ++y)
                    for (int x = 5; x < 30; ++x)
                        layer.Pixels->SetPixel(x, y, {200, 0, 0, 100});
                return true;
            });
        TBitmap shown;
        Doc.FPicture.Flattened(shown);
        TRecordingPrinter printer(1000, 1200, 300);
        // At a scale of 1 the 40 × 30 picture fits on one page, so a single image is drawn.
        Doc.PrintImage(QString(), 300, printer);
        ASSERT_EQ(printer.Pages.size(), 1u);
        ASSERT_EQ(printer.Pages[0].Drawn.size(), 1u);
        EXPECT_EQ(printer.Pages[0].Drawn[0], BitmapToImage(shown));
        // Without layers the print equals the bare canvas; with one it must differ, which proves
        // that the layer really changed what was printed.
        EXPECT_EQ(printer.Pages[0].Drawn[0] == BitmapToImage(Doc.FImage), !layered);
    }
}
