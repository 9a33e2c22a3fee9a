// The splash window: the splash picture, framed in black, covering the time the program takes to
// start; it fades out once start-up is done, or hides at the first click on it. Frameless, on top
// of other windows, centred on the screen. User-interface thread only; its timers fire through the
// event loop.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace ptv {

class TfrmSplash : public QWidget {
public:
    explicit TfrmSplash(QWidget* parent = nullptr);
    ~TfrmSplash() override;

    // Loads "splash.bmp" from the working folder, sizes the window to it and frames the picture.
    void FormCreate();
    // Called once start-up is done: the fade begins after tmHide's pause.
    void StartHiding();
    void iSplashMouseDown();
    void tmHideTimer();
    // One step of the fade: 30 of the 255 opacity steps less, hidden once it reaches 0.
    void tmFadeTimer();

    // The opacity in steps of 0 (transparent) to 255 (opaque).
    int AlphaBlendValue() const { return FAlphaBlendValue; }

    QLabel* iSplash;
    QTimer* tmHide;
    QTimer* tmFade;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetAlphaBlendValue(int value);

    int FAlphaBlendValue = 255;
    bool FCentred = false;
};

// The one splash window, made first at start-up.
extern TfrmSplash* frmSplash;

} // namespace ptv
