#pragma once

#include <QWidget>

class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// Floating card above the pointer on an alarm tick of the timeline: the
// alarm's thumbnail with its date and time below. A frameless tool-tip
// window of 280 x 210 that never takes the focus and fades the picture in.
class PreviewPopup : public QWidget
{
    Q_OBJECT
public:
    // The popup is always a top-level window; parent is not used.
    explicit PreviewPopup(QWidget *parent = nullptr);

    // Shows the card centred above (x, y) in global coordinates, its bottom
    // 20 pixels above the point. A "yyyyMMddHHmmss" text is shown as
    // "yyyy-MM-dd HH:mm:ss", any other as it stands; a null or empty text
    // keeps the one shown before.
    Q_INVOKABLE void showAtGlobal(int x, int y, const QString &imagePath, const QString &text);
    Q_INVOKABLE void showAtGlobal(int x, int y, const QString &imagePath);
    Q_INVOKABLE void hidePopup();

private:
    void showPicture(const QString &imagePath);
    void showText(const QString &text);

    QLabel *m_imageLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QFrame *m_frame = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};
