// Checks a picture the program saved, for the scripts that drive the program as a painter would.
// The file is read through the program's own readers, so a file they cannot read fails here too.
//
//   ptv_image_check FILE --kind bmp|jpeg|png [--size WxH] [--painted L,T,R,B] [--white-margin N]
//                   [--white-min V] [--like OTHER.bmp --max-mean-difference D]
//                   [--red-share L,T,R,B,LOW,HIGH]...
//
// --painted: every column from L to R (both included) holds, somewhere in rows T to B, a pixel
//            clearly not white (its darkest channel below 200): a stroke crossed the whole span.
// --white-margin: the N outermost rows and columns on every side are white, every channel at
//            least --white-min (255 unless given: a lossy file gets a little slack).
// --like:    the picture differs from OTHER (a BMP of the same size) by at most D on average per
//            channel: the same canvas written in another format, channels in their places.
// --red-share L,T,R,B,LOW,HIGH: of the pixels in columns L..R and rows T..B, between LOW and HIGH
//            percent are red (red above both other channels by 60 or more); may be given again.
//
// Prints what it found; exits 0 when every check holds, 1 when one fails, 2 on a usage or read
// error.
#include "ptvImageFiles.h"
#include "ptvShared.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace ptv;

namespace {

struct TOptions {
    std::string File;
    std::string Kind;
    int Width = -1, Height = -1;
    bool CheckPainted = false;
    int PaintedLeft = 0, PaintedTop = 0, PaintedRight = 0, PaintedBottom = 0;
    int WhiteMargin = 0;
    int WhiteMin = 255;
    std::string Like;
    double MaxMeanDifference = 0;
    struct TRedShare {
        int Left, Top, Right, Bottom;
        double Low, High;
    };
    std::vector<TRedShare> RedShares;
};

// A pixel's darkest channel: 255 only for pure white.
int MinChannel(const std::uint8_t* pixel) {
    return std::min({pixel[0], pixel[1], pixel[2]});
}

[[noreturn]] void Usage(const char* message) {
    std::fprintf(stderr,
                 "ptv_image_check: %s\n"
                 "usage: ptv_image_check FILE --kind bmp|jpeg|png [--size WxH] [--painted L,T,R,B]\n"
                 "       [--white-margin N] [--white-min V] [--like OTHER.bmp --max-mean-difference D]\n"
                 "       [--red-share L,T,R,B,LOW,HIGH]...\n",
                 message);
    std::exit(2);
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--kind") {
            options.Kind = value();
        } else if (arg == "--size") {
            if (std::sscanf(value(), "%dx%d", &options.Width, &options.Height) != 2)
                Usage("--size wants WxH");
        } else if (arg == "--painted") {
            options.CheckPainted = true;
            if (std::sscanf(value(), "%d,%d,%d,%d", &options.PaintedLeft, &options.PaintedTop,
                            &options.PaintedRight, &options.PaintedBottom) != 4)
                Usage("--painted wants L,T,R,B");
        } else if (arg == "--white-margin") {
            options.WhiteMargin = std::atoi(value());
        } else if (arg == "--white-min") {
            options.WhiteMin = std::atoi(value());
        } else if (arg == "--like") {
            options.Like = value();
        } else if (arg == "--red-share") {
            TOptions::TRedShare share{};
            if (std::sscanf(value(), "%d,%d,%d,%d,%lf,%lf", &share.Left, &share.Top, &share.Right,
                            &share.Bottom, &share.Low, &share.High) != 6)
                Usage("--red-share wants L,T,R,B,LOW,HIGH");
            options.RedShares.push_back(share);
        } else if (arg == "--max-mean-difference") {
            options.MaxMeanDifference = std::atof(value());
        } else if (!arg.empty() && arg[0] != '-' && options.File.empty()) {
            options.File = arg;
        } else {
            Usage(("unknown argument " + arg).c_str());
        }
    }
    if (options.File.empty())
        Usage("no file given");
    if (options.Kind != "bmp" && options.Kind != "jpeg" && options.Kind != "png")
        Usage("--kind must be bmp, jpeg or png");
    return options;
}

void Load(const std::string& file, const std::string& kind, TBitmap& bitmap) {
    const QString name = QString::fromLocal8Bit(file.c_str());
    if (kind == "bmp")
        LoadBmp(name, bitmap);
    else if (kind == "jpeg")
        LoadJpeg(name, bitmap);
    else
        LoadPng(name, bitmap);
}

// Each check prints its finding and returns whether it held.
bool CheckSize(const TOptions& options, const TBitmap& image) {
    const bool ok = image.Width() == options.Width && image.Height() == options.Height;
    std::printf("%s size %d x %d (expected %d x %d)\n", ok ? "ok  " : "FAIL", image.Width(), image.Height(),
                options.Width, options.Height);
    return ok;
}

bool CheckPainted(const TOptions& options, const TBitmap& image) {
    const int left = std::max(options.PaintedLeft, 0),
              right = std::min(options.PaintedRight, image.Width() - 1);
    const int top = std::max(options.PaintedTop, 0),
              bottom = std::min(options.PaintedBottom, image.Height() - 1);
    if (left > right || top > bottom || left != options.PaintedLeft || right != options.PaintedRight ||
        top != options.PaintedTop || bottom != options.PaintedBottom) {
        std::printf("FAIL painted span %d,%d,%d,%d does not lie inside the %d x %d picture\n",
                    options.PaintedLeft, options.PaintedTop, options.PaintedRight, options.PaintedBottom,
                    image.Width(), image.Height());
        return false;
    }
    int missing = 0, firstMissing = -1;
    for (int x = left; x <= right; ++x) {
        bool painted = false;
        for (int y = top; y <= bottom && !painted; ++y)
            painted = MinChannel(image.ScanLine(y) + 3 * x) < 200;
        if (!painted) {
            if (missing++ == 0)
                firstMissing = x;
        }
    }
    if (missing == 0)
        std::printf("ok   every column %d..%d has paint in rows %d..%d\n", left, right, top, bottom);
    else
        std::printf("FAIL %d of the columns %d..%d have no paint in rows %d..%d (the first: %d)\n", missing,
                    left, right, top, bottom, firstMissing);
    return missing == 0;
}

bool CheckWhiteMargin(const TOptions& options, const TBitmap& image) {
    const int n = options.WhiteMargin;
    if (2 * n > image.Width() || 2 * n > image.Height()) {
        std::printf("FAIL a white margin of %d does not fit the %d x %d picture\n", n, image.Width(),
                    image.Height());
        return false;
    }
    int darkest = 255, darkestX = -1, darkestY = -1;
    for (int y = 0; y < image.Height(); ++y) {
        const bool edgeRow = y < n || y >= image.Height() - n;
        const std::uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < image.Width(); ++x) {
            if (!edgeRow && x >= n && x < image.Width() - n)
                continue; // the inside is not the margin's business
            const int level = MinChannel(row + 3 * x);
            if (level < darkest) {
                darkest = level;
                darkestX = x;
                darkestY = y;
            }
        }
    }
    const bool ok = darkest >= options.WhiteMin;
    if (ok)
        std::printf("ok   the outer %d rows and columns are white (darkest channel %d, at least %d wanted)\n",
                    n, darkest, options.WhiteMin);
    else
        std::printf("FAIL the outer %d rows and columns are not white: channel %d at (%d, %d), at least %d "
                    "wanted\n",
                    n, darkest, darkestX, darkestY, options.WhiteMin);
    return ok;
}

bool CheckLike(const TOptions& options, const TBitmap& image) {
    TBitmap other;
    Load(options.Like, "bmp", other);
    if (other.Width() != image.Width() || other.Height() != image.Height()) {
        std::printf("FAIL %s is %d x %d, not %d x %d\n", options.Like.c_str(), other.Width(), other.Height(),
                    image.Width(), image.Height());
        return false;
    }
    long long sum = 0;
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* a = image.ScanLine(y);
        const std::uint8_t* b = other.ScanLine(y);
        for (int i = 0; i < 3 * image.Width(); ++i)
            sum += std::abs(int(a[i]) - int(b[i]));
    }
    const double mean = double(sum) / (3.0 * image.Width() * image.Height());
    const bool ok = mean <= options.MaxMeanDifference;
    std::printf("%s mean difference from %s: %.3f per channel (at most %.3f wanted)\n", ok ? "ok  " : "FAIL",
                options.Like.c_str(), mean, options.MaxMeanDifference);
    return ok;
}

bool CheckRedShare(const TOptions::TRedShare& share, const TBitmap& image) {
    if (share.Left < 0 || share.Top < 0 || share.Right >= image.Width() || share.Bottom >= image.Height() ||
        share.Left > share.Right || share.Top > share.Bottom) {
        std::printf("FAIL red-share rectangle %d,%d,%d,%d does not lie inside the %d x %d picture\n",
                    share.Left, share.Top, share.Right, share.Bottom, image.Width(), image.Height());
        return false;
    }
    long red = 0, all = 0;
    for (int y = share.Top; y <= share.Bottom; ++y)
        for (int x = share.Left; x <= share.Right; ++x, ++all) {
            const std::uint8_t* p = image.ScanLine(y) + 3 * x; // blue, green, red
            red += p[2] >= std::max(p[0], p[1]) + 60;
        }
    const double percent = 100.0 * double(red) / double(all);
    const bool ok = percent >= share.Low && percent <= share.High;
    std::printf("%s %.1f %% of columns %d..%d, rows %d..%d are red (%.1f to %.1f %% wanted)\n",
                ok ? "ok  " : "FAIL", percent, share.Left, share.Right, share.Top, share.Bottom, share.Low,
                share.High);
    return ok;
}

// Where anything not quite white lies: says where a stroke landed when a check fails.
void PrintPaintedBounds(const TBitmap& image) {
    int left = image.Width(), top = image.Height(), right = -1, bottom = -1;
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < image.Width(); ++x)
            if (MinChannel(row + 3 * x) < 245) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        std::printf("     no pixel below 245 anywhere\n");
    else
        std::printf("     pixels below 245 lie within columns %d..%d, rows %d..%d\n", left, right, top,
                    bottom);
}

} // namespace

int main(int argc, char** argv) {
    const TOptions options = ParseOptions(argc, argv);
    TBitmap image;
    try {
        Load(options.File, options.Kind, image);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ptv_image_check: cannot read %s as %s: %s\n", options.File.c_str(),
                     options.Kind.c_str(), error.what());
        return 2;
    }
    std::printf("%s read as %s\n", options.File.c_str(), options.Kind.c_str());
    bool ok = true;
    try {
        if (options.Width >= 0)
            ok = CheckSize(options, image) && ok;
        if (options.CheckPainted)
            ok = CheckPainted(options, image) && ok;
        if (options.WhiteMargin > 0)
            ok = CheckWhiteMargin(options, image) && ok;
        if (!options.Like.empty())
            ok = CheckLike(options, image) && ok;
        for (const TOptions::TRedShare& share : options.RedShares)
            ok = CheckRedShare(share, image) && ok;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ptv_image_check: %s\n", error.what());
        return 2;
    }
    PrintPaintedBounds(image);
    if (!ok)
        std::fprintf(stderr, "ptv_image_check: %s failed its checks\n", options.File.c_str());
    return ok ? 0 : 1;
}
