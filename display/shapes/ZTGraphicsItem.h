#pragma once

// The linked id of the shape a hit-test item was made from.
class ZTGraphicsItem
{
public:
    explicit ZTGraphicsItem(int linkedId = -1) : m_linkedId(linkedId) {}
    virtual ~ZTGraphicsItem() = default;
    int linkedId() const { return m_linkedId; }

private:
    int m_linkedId;
};
