#pragma once

#include <QObject>

namespace kavu {

// The signal half of a state holder; templates cannot declare signals.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

// A small observable value: screens read it and rebuild on `changed`.
template <typename T> class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject* parent = nullptr)
        : ObservableBase(parent), m_value(std::move(initial))
    {
    }

    const T& get() const { return m_value; }
    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        Q_EMIT changed();
    }

private:
    T m_value;
};

}  // namespace kavu
