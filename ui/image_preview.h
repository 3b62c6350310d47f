// SPDX-License-Identifier: GPL-2.0-or-later
// A small picture viewer: holds its own copy of the last picture handed to it and paints it
// into its area, at its own size and centred when it fits, otherwise scaled down with its
// aspect ratio kept and centred on the free axis. The outermost pixel ring is never painted.
// A picture with transparency (an alpha plane, a transparent index or colour) is shown over a
// checkerboard, as picture viewers show it; an opaque one is painted as it is.
#pragma once

#include <QFrame>
#include <QImage>
#include <memory>

#include "imaging/ximage.h"

class CImagePreview : public QFrame {
    Q_OBJECT
  public:
    explicit CImagePreview(QWidget* parent = nullptr);
    ~CImagePreview() override;

    // Keeps a copy of `image` (pixels and alpha); the caller keeps its own. Always true.
    bool SetImage(const CxImage& image);
    // Drops the held picture; the area is blanked to the background.
    void Clear();
    // Drops the held picture and shows that one is on its way: a grey area with an ellipsis.
    void ShowWaiting();
    bool IsWaiting() const { return m_waiting; }
    // Paints the held picture onto the canvas and schedules the widget's repaint.
    void Redraw();

    bool HasImage() const { return m_image != nullptr; }
    const CxImage* GetImage() const { return m_image.get(); }
    // The area the control paints, client area minus its one-pixel ring, as last drawn (in
    // device pixels: larger than the area on a high-density screen).
    const QImage& Canvas() const { return m_canvas; }
    // Where and how large the held picture was last placed on the canvas.
    QRect LastPlacement() const { return m_placement; }
    // What the area shows where no picture is: the palette's base colour (white under a
    // light scheme).
    QColor Background() const;

    // The picture as Qt draws it: 24-bit RGB, or ARGB where it has transparency (alpha plane,
    // or the transparent index / colour of the picture).
    static QImage ToQImage(const CxImage& image);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QRect innerRect() const;
    QSize canvasPixels() const;  // the inner rectangle in device pixels
    QImage newCanvas() const;    // the background, at the screen's pixel density

    std::unique_ptr<CxImage> m_image;
    QImage m_converted;  // m_image as Qt draws it
    int32_t m_lastWidth = 0;
    int32_t m_lastHeight = 0;
    QImage m_canvas;  // the inner rectangle's pixels, kept between paints
    QRect m_placement;
    bool m_waiting = false;
};
