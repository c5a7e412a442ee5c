/*
 * Shows a small card with a picture and a line of text near a screen point. The constructor builds
 * the card and its fade once; each call to showAtGlobal() then swaps the content, places the
 * window and shows it. The same widgets serve every call, so what a call does not replace stays
 * visible.
 */
#include "player/dialogs/PreviewPopup.h"

#include <QDateTime>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QtDebug>

PreviewPopup::PreviewPopup(QWidget *parent) : QWidget(nullptr)
{
    Q_UNUSED(parent);
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Has to come before the frame takes rect() below: Qt shrinks the widget to this limit at
    // once, and the frame copies that size.
    setMaximumSize(280, 210);

    m_imageLabel = new QLabel;
    m_imageLabel->setObjectName(QStringLiteral("previewImage"));
    m_imageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_imageLabel->setScaledContents(true);
    m_textLabel = new QLabel;
    m_textLabel->setObjectName(QStringLiteral("previewText"));
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setStyleSheet(QStringLiteral("color: white; font-size: 11px;"));

    // The widget has no layout of its own: its size follows the card's.
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("popupFrame"));
    m_frame->setGeometry(rect());
    auto *column = new QVBoxLayout(m_frame);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    column->addWidget(m_imageLabel);
    column->addWidget(m_textLabel);
    setStyleSheet(QStringLiteral("#popupFrame { background: #2C2C2C; border: 1px solid #D9D9D9; border-radius: 6px; }"));

    // Acts on the picture only, so the card and its text appear at once while the picture fades
    // in.
    m_opacity = new QGraphicsOpacityEffect(m_imageLabel);
    m_imageLabel->setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
}

void PreviewPopup::showAtGlobal(int x, int y, const QString &imagePath)
{
    showAtGlobal(x, y, imagePath, QString());
}

void PreviewPopup::showAtGlobal(int x, int y, const QString &imagePath, const QString &text)
{
    showPicture(imagePath);
    showText(text);
    // The size must be settled before move(), which uses it. At 280 x 210, the point (500, 400)
    // puts the top left corner at (360, 170) and the bottom at 380.
    adjustSize();
    move(x - width() / 2, y - height() - 20);
    show();
}

void PreviewPopup::hidePopup()
{
    hide();
}

void PreviewPopup::showPicture(const QString &imagePath)
{
    QPixmap picture;
    // On failure the previous picture is removed, and the card still appears with its text.
    if (!picture.load(imagePath)) {
        m_imageLabel->clear();
        qWarning() << "[PreviewPopup] Image non chargée:" << imagePath;
        return;
    }
    m_imageLabel->setPixmap(picture);
    m_opacity->setOpacity(0.0);
    // start() does nothing on a running animation, so it is stopped first to fade each new picture
    // from the beginning.
    m_fade->stop();
    m_fade->start();
}

void PreviewPopup::showText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss"));
    m_textLabel->setText(when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : text);
}
