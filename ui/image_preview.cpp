// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/image_preview.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {

// The side of a square of the checkerboard under a picture's transparency, in the window's
// pixels.
constexpr int kCheckerSide = 8;

// Paints the checkerboard over `area`, its first square light: white and light grey under a
// light scheme, two dark greys under a dark one, as picture viewers show transparency.
void paintCheckerboard(QPainter& p, const QRect& area, const QColor& base) {
    const bool light = base.lightness() >= 128;
    const QColor first = light ? QColor(255, 255, 255) : QColor(0x50, 0x50, 0x50);
    const QColor second = light ? QColor(0xCC, 0xCC, 0xCC) : QColor(0x30, 0x30, 0x30);
    for (int y = 0; y < area.height(); y += kCheckerSide) {
        for (int x = 0; x < area.width(); x += kCheckerSide) {
            const bool odd = ((x + y) / kCheckerSide) % 2 != 0;
            p.fillRect(QRect(area.x() + x, area.y() + y, std::min(kCheckerSide, area.width() - x),
                             std::min(kCheckerSide, area.height() - y)),
                       odd ? second : first);
        }
    }
}

}  // namespace

CImagePreview::CImagePreview(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWidth(1);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CImagePreview::~CImagePreview() = default;

bool CImagePreview::SetImage(const CxImage& image) {
    m_waiting = false;
    m_image = std::make_unique<CxImage>();
    m_image->Copy(image);
    m_converted = ToQImage(*m_image);
    Redraw();
    return true;
}

void CImagePreview::Clear() {
    m_waiting = false;
    m_image.reset();
    m_converted = QImage();
    // An emptied preview shows an empty box (white under a light scheme) rather than the
    // last picture.
    if (!m_canvas.isNull()) m_canvas.fill(Background());
    m_placement = QRect();
    Redraw();
}

void CImagePreview::ShowWaiting() {
    if (m_waiting) return;
    Clear();
    m_waiting = true;
    if (m_canvas.isNull()) m_canvas = newCanvas();
    if (m_canvas.isNull()) return;
    m_canvas.fill(palette().color(QPalette::Window));
    QPainter p(&m_canvas);
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(QRect(QPoint(0, 0), innerRect().size()), Qt::AlignCenter, QStringLiteral("\u2026"));
    p.end();
    update();
}

QColor CImagePreview::Background() const {
    return palette().color(QPalette::Base);
}

QRect CImagePreview::innerRect() const {
    return rect().adjusted(1, 1, -1, -1);
}

void CImagePreview::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_canvas = newCanvas();
    m_lastWidth = m_lastHeight = 0;
    if (m_image) Redraw();
    if (m_waiting) {
        m_waiting = false;
        ShowWaiting();
    }
}

void CImagePreview::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // A new colour scheme: the area is painted anew on its background.
    const QEvent::Type type = event->type();
    if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange) &&
        !m_canvas.isNull()) {
        m_canvas = newCanvas();
        m_lastWidth = m_lastHeight = 0;
        if (m_image) Redraw();
        if (m_waiting) {
            m_waiting = false;
            ShowWaiting();
        }
    }
}

QSize CImagePreview::canvasPixels() const {
    const QRect inner = innerRect();
    const QSize logical(std::max(inner.width(), 0), std::max(inner.height(), 0));
    return (QSizeF(logical) * devicePixelRatioF()).toSize();
}

QImage CImagePreview::newCanvas() const {
    QImage canvas(canvasPixels(), QImage::Format_RGB32);
    canvas.setDevicePixelRatio(devicePixelRatioF());
    canvas.fill(Background());
    return canvas;
}

void CImagePreview::Redraw() {
    const QRect inner = innerRect();
    if (inner.width() > 0 && inner.height() > 0 &&
        (m_canvas.size() != canvasPixels() || m_canvas.devicePixelRatio() != devicePixelRatioF())) {
        m_canvas = newCanvas();
    }
    if (m_canvas.isNull() || !m_image) {
        update();
        return;
    }
    const int32_t w = m_image->GetWidth();
    const int32_t h = m_image->GetHeight();
    if (w != m_lastWidth || h != m_lastHeight) m_canvas.fill(Background());
    m_lastWidth = w;
    m_lastHeight = h;
    m_placement = QRect();
    if (w > 0 && h > 0 && !m_converted.isNull()) {
        // The rule works in the window's own pixels; on a high-density screen the canvas
        // holds more, and a stretched picture is sampled once, straight to those.
        const int W = inner.width();
        const int H = inner.height();
        const qreal dpr = m_canvas.devicePixelRatio();
        QPainter p(&m_canvas);
        // A picture with transparency shows it over a checkerboard; an opaque one covers its
        // place whole.
        const bool transparent = m_converted.hasAlphaChannel();
        if (w < W && h < H) {
            // Drawn at its own size. On a high-density screen that enlarges it, smoothly.
            m_placement = QRect((W - w) / 2, (H - h) / 2, w, h);
            p.setRenderHint(QPainter::SmoothPixmapTransform, dpr > 1.0);
            if (transparent) paintCheckerboard(p, m_placement, Background());
            p.drawImage(m_placement.topLeft(), m_converted);
        } else {
            // Stretched: colours copied, rows and columns dropped or repeated, never blended.
            if (static_cast<double>(H) / h >= static_cast<double>(W) / w) {
                const int th = static_cast<int>((static_cast<int64_t>(h) * W) / w);
                m_placement = QRect(0, (H - th) / 2, W, th);
            } else {
                const int tw = static_cast<int>((static_cast<int64_t>(w) * H) / h);
                m_placement = QRect((W - tw) / 2, 0, tw, H);
            }
            if (!m_placement.isEmpty()) {
                // Made smaller, rows and columns are dropped; made larger in the screen's
                // pixels (a high-density screen), it is enlarged smoothly.
                const QSize target = (QSizeF(m_placement.size()) * dpr).toSize();
                const bool enlarges = target.width() > w || target.height() > h;
                QImage stretched = m_converted.scaled(
                    target, Qt::IgnoreAspectRatio,
                    enlarges ? Qt::SmoothTransformation : Qt::FastTransformation);
                stretched.setDevicePixelRatio(dpr);
                if (transparent) paintCheckerboard(p, m_placement, Background());
                p.drawImage(m_placement.topLeft(), stretched);
            }
        }
    }
    update();
}

void CImagePreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (m_canvas.isNull()) return;
    QPainter p(this);
    p.drawImage(innerRect().topLeft(), m_canvas);
}

QImage CImagePreview::ToQImage(const CxImage& image) {
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    if (!image.IsValid() || w <= 0 || h <= 0) return QImage();
    const uint32_t bpp = image.GetBpp();
    const int32_t transIndex = image.GetTransIndex();
    const bool alpha = image.AlphaIsValid();
    const bool indexKey =
        bpp <= 8 && transIndex >= 0 && static_cast<uint32_t>(transIndex) < image.GetNumColors();
    const bool colourKey = bpp == 24 && transIndex >= 0;
    const bool transparent = alpha || indexKey || colourKey;
    QImage out(w, h, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull()) return out;
    if (bpp == 8) {
        // The common case of a rendered GIF or icon frame: one table look-up per pixel, and
        // the alpha plane's byte where the entry is not the transparent one.
        QRgb table[256];
        for (uint32_t i = 0; i < 256; ++i) {
            const RGBQUAD c = image.GetPaletteColor(static_cast<uint8_t>(i));
            table[i] = qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue,
                             indexKey && static_cast<int32_t>(i) == transIndex ? 0 : 255);
        }
        for (int ty = 0; ty < h; ++ty) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(ty));
            const uint8_t* row = image.GetBits(static_cast<int32_t>(h - 1 - ty));
            const uint8_t* a = alpha ? image.AlphaGetPointer(0, h - 1 - ty) : nullptr;
            for (int x = 0; x < w; ++x) {
                const QRgb c = table[row[x]];
                line[x] = a && qAlpha(c) ? (c & 0x00FFFFFFu) | (QRgb{a[x]} << 24) : c;
            }
        }
        return out;
    }
    const RGBQUAD key = image.GetTransColor();
    for (int ty = 0; ty < h; ++ty) {
        const long y = h - 1 - ty;  // rows are stored bottom first
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(ty));
        const uint8_t* row = image.GetBits(static_cast<int32_t>(y));
        for (int x = 0; x < w; ++x) {
            RGBQUAD c;
            int a = 255;
            if (bpp == 24) {
                c = RGBQUAD{row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 0};
                if (colourKey && c.rgbBlue == key.rgbBlue && c.rgbGreen == key.rgbGreen &&
                    c.rgbRed == key.rgbRed) {
                    a = 0;
                }
            } else {
                const uint8_t index = image.GetPixelIndex(x, y);
                c = image.GetPaletteColor(index);
                if (indexKey && index == transIndex) a = 0;
            }
            if (alpha) a = a ? image.AlphaGet(x, y) : 0;
            line[x] = qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue, a);
        }
    }
    return out;
}
