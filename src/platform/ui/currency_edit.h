#pragma once
// A money box in reais: typed as "1.234,50" or "1234,5"; read-only boxes show
// "R$ 1.234,50". Empty reads as 0.
#include <QLineEdit>

namespace mercalo {

class CurrencyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CurrencyEdit(QWidget* parent = nullptr);
    /// The typed value rounded to cents; 0 when empty. `ok` is false when the text is not a number.
    double value(bool* ok = nullptr) const;
    void setValue(double v);
};

} // namespace mercalo
