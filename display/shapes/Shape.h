#pragma once

#include <QObject>
#include <QString>

// One clickable shape over the picture, linked to an id (-1: links to
// nothing). Coordinates of the subclasses are widget pixels.
class Shape : public QObject
{
    Q_OBJECT
public:
    Shape() = default;
    Shape(int number, int linkedId) : m_number(number), m_linkedId(linkedId) {}

    virtual QString typeName() const = 0;
    virtual int linkedId() const = 0;
    int number() const { return m_number; }

protected:
    int m_number = 0;
    int m_linkedId = 0;
};
