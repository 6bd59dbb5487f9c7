#include "parties/ui/form_helpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mercalo::parties_ui {

namespace {
const QDate kSemData(1900, 1, 1);
}

QFrame* titleBar(QWidget* parent, const QString& title, QPushButton** fechar)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("pnlTollBar"));
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(0x2f, 0x4f, 0x6f));
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(10, 6, 6, 6);
    auto* t = new QLabel(title, bar);
    QFont f = t->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    t->setFont(f);
    l->addWidget(t);
    l->addStretch();
    auto* b = new QPushButton(QStringLiteral("X"), bar);
    b->setObjectName(QStringLiteral("btnFechar"));
    b->setToolTip(QStringLiteral("Fechar"));
    b->setFixedWidth(36);
    b->setFocusPolicy(Qt::NoFocus);
    l->addWidget(b);
    *fechar = b;
    return bar;
}

QLineEdit* edit(QWidget* parent, const char* name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(maxLength);
    return e;
}

QLineEdit* maskedEdit(QWidget* parent, const char* name, const QString& mask)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setInputMask(mask);
    return e;
}

QString maskedValue(const QLineEdit* e)
{
    const QString t = e->text();
    for (QChar c : t)
        if (c.isDigit())
            return t;
    return {};
}

QComboBox* ufCombo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItem(QString());
    for (const char* uf : {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                           "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"})
        c->addItem(QLatin1String(uf));
    return c;
}

void setUf(QComboBox* c, const QString& uf)
{
    const int i = c->findText(uf.trimmed().toUpper());
    c->setCurrentIndex(i < 0 ? 0 : i);
}

QDateEdit* optionalDate(QWidget* parent, const char* name)
{
    auto* e = new QDateEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setMinimumDate(kSemData);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(kSemData);
    return e;
}

void setOptionalDate(QDateEdit* e, const QDate& d) { e->setDate(d.isValid() ? d : kSemData); }

QDate optionalDateValue(const QDateEdit* e) { return e->date() == kSemData ? QDate() : e->date(); }

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace mercalo::parties_ui
