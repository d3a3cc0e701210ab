#pragma once

// Where a widget tree draws its text: the tree is rendered once more through a paint engine that
// draws nothing and keeps every run of text handed to it, with the box it occupies in the
// window, the part of that box its clip lets show, and its font. Views that paint their own
// words (a readout's figures, a menu's entries, a list's rows) are found as well as labels.
// Text a widget first paints into a pixmap of its own (a blurred glow) is not seen here.
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <memory>

struct DrawnText {
    QString text;
    QRect box;  // in the rendered widget's pixels, cut to what its clip lets show
    int pixelSize = 0;
};

class DrawnTextRecorder final : public QPaintDevice {
public:
    explicit DrawnTextRecorder(QSize size) : m_size(size), m_engine(std::make_unique<Engine>(this)) {}
    ~DrawnTextRecorder() override = default;

    QPaintEngine* paintEngine() const override { return m_engine.get(); }
    const QList<DrawnText>& texts() const { return m_engine->texts; }

    // Every text `top` and its children draw now, as they lie in `top`.
    // A widget under a graphics effect (a row dimmed while it is off) is drawn into a pixmap
    // first, where no text is seen: its effect is switched off for this pass alone. An effect
    // changes how its text looks, never where it lies, and the pixels are read elsewhere.
    static QList<DrawnText> of(QWidget* top)
    {
        QList<QGraphicsEffect*> paused;
        for (QWidget* w : top->findChildren<QWidget*>())
            if (QGraphicsEffect* e = w->graphicsEffect(); e && e->isEnabled()) {
                e->setEnabled(false);
                paused << e;
            }
        DrawnTextRecorder recorder(top->size());
        top->render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        for (QGraphicsEffect* e : paused) e->setEnabled(true);
        return recorder.texts();
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    struct Engine final : QPaintEngine {
        explicit Engine(DrawnTextRecorder* device) : QPaintEngine(AllFeatures), m_device(device) {}
        QList<DrawnText> texts;

        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        Type type() const override { return User; }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}

        void drawTextItem(const QPointF& origin, const QTextItem& item) override
        {
            const QString text = item.text().trimmed();
            if (text.isEmpty()) return;
            QPainter* p = painter();
            const QFontMetricsF fm(item.font());
            const QRectF local(origin.x(), origin.y() - fm.ascent(), item.width(), fm.ascent() + fm.descent());
            const QTransform toDevice = p->deviceTransform();
            QRectF shown = toDevice.mapRect(local);
            if (p->hasClipping()) shown &= toDevice.mapRect(p->clipBoundingRect());
            const QRegion system = systemClip();
            if (!system.isEmpty()) shown &= QRectF(system.boundingRect());
            shown &= QRectF(QPointF(0, 0), QSizeF(m_device->m_size));
            if (shown.width() < 2 || shown.height() < 2) return;
            texts << DrawnText{text, shown.toAlignedRect(), QFontInfo(item.font()).pixelSize()};
        }

    private:
        DrawnTextRecorder* m_device;
    };

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};
