// Every screen of the registry, every text box, a set of hostile texts, then
// the screen's save / search / confirm buttons. Nothing may crash, no database
// error may reach the operator, no table may disappear, and what a save
// writes is the text as typed (or the save is refused with a message).
#include "../app/app_fixture.h"

#include "cash/ui/screens.h"
#include "catalogue/ui/screens.h"
#include "finance/ui/contas_pagar_screens.h"
#include "fiscal/ui/screens.h"
#include "parties/ui/screens.h"
#include "pdv/ui/payment_screens.h"
#include "pdv/ui/sale_change_screens.h"
#include "pdv/ui/screens.h"
#include "print/ui/screens.h"
#include "purchases/ui/screens.h"
#include "reports/ui/screens.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextEdit>

using namespace mercalo;

namespace {

struct Hostile {
    const char* name;
    QString text;
    bool textual; // a save must keep it verbatim (numbers may be stored as numbers)
};

std::vector<Hostile> hostileTexts()
{
    return {
        {"quotes", QStringLiteral("O'Reilly \"aspas\" `crase`"), true},
        {"sql injection", QStringLiteral("x'; DROP TABLE produtos; -- "), true},
        {"like wildcards", QStringLiteral("100% a_b"), true},
        {"backslashes", QStringLiteral("C:\\pasta\\novo \\' \\\\"), true},
        {"10 000 characters", QString(10000, QLatin1Char('W')), true},
        {"emoji and accents", QStringLiteral("Açúcar Pão ção 😀👍🏽"), true},
        {"control characters", QStringLiteral("a\tb\x01\x07\x1b[0m\x7f"), true},
        {"markup", QStringLiteral("<b>&amp;</b><script>"), true},
        {"thousands separators", QStringLiteral("1.500,50"), false},
        {"negative", QStringLiteral("-15,00"), false},
        {"huge", QStringLiteral("99999999999999999999999,99"), false},
        {"exponent", QStringLiteral("1e308"), false},
        {"not a number", QStringLiteral("NaN"), false},
    };
}

// Database texts that must never reach the operator as such.
const QRegularExpression kDbError(QStringLiteral("SQL syntax|QMYSQL|Unknown column|Data too long|Out of range value|"
                                                 "Incorrect (integer|decimal|double|string|date)|Duplicate entry|"
                                                 "doesn't exist|Truncated|cannot be null|Lost connection"),
                                  QRegularExpression::CaseInsensitiveOption);
// Buttons that save, search or confirm (never delete, print, mail or leave).
const QRegularExpression kAction(QStringLiteral("salvar|gravar|confirm|pesquis|buscar|localizar|filtrar|^ok$|btn_?ok|"
                                                "acessar|cadastrar|incluir|adicionar|aplicar|consultar"),
                                 QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kNever(QStringLiteral("exclu|delet|apaga|cancel|fechar|sair|imprim|email|e-mail|backup|"
                                               "importar|exportar|remov|estorn"),
                                QRegularExpression::CaseInsensitiveOption);

class HostileInputTest : public test::AppFixture {
protected:
    QStringList tables()
    {
        QStringList out;
        QSqlQuery q = db->exec("SHOW TABLES");
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    QMap<QString, qlonglong> checksums(const QStringList& names)
    {
        QMap<QString, qlonglong> out;
        QSqlQuery q = db->exec("CHECKSUM TABLE " + names.join(','));
        while (q.next())
            out[q.value(0).toString().section('.', -1)] = q.value(1).toLongLong();
        return out;
    }
    /// True when some text column of `table` holds `text` (as the collation compares),
    /// or, with `cut`, only its beginning.
    bool holds(const QString& table, const QString& text, bool cut = false)
    {
        QSqlQuery cols =
            db->exec("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                     "AND TABLE_NAME = :t AND DATA_TYPE IN ('char','varchar','text','mediumtext','longtext')",
                     {{"t", table}});
        QStringList where;
        QVariantMap params;
        while (cols.next()) {
            const QString c = cols.value(0).toString();
            const QString v = QStringLiteral(":v%1").arg(params.size());
            params.insert(v, text);
            const QString w = QStringLiteral(":v%1").arg(params.size());
            if (cut)
                params.insert(w, text);
            // Kept inside a longer text ("CARGA - " + the observation) counts as kept;
            // cut: the text's first ten characters are there but not the whole text.
            where << (cut ? QStringLiteral("(LOCATE(LEFT(%2, 10), `%1`) > 0 AND LOCATE(%3, `%1`) = 0)").arg(c, v, w)
                          : QStringLiteral("LOCATE(%2, `%1`) > 0").arg(c, v));
        }
        if (where.isEmpty())
            return false;
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM `%1` WHERE %2").arg(table, where.join(" OR ")), params)
                   .toInt()
               > 0;
    }
};

TEST_F(HostileInputTest, EveryTextBoxOfEveryScreenTakesHostileText)
{
    const int operador = registerCompany();
    session.COD_USUARIO = operador;
    ASSERT_TRUE(CarregaEmpresa(*dm, session, db->scalar("SELECT MAX(emp_id) FROM empresa").toInt()));
    createMain();
    registerCashScreens(*ctx);
    registerCatalogueScreens(*ctx);
    registerFiscalScreens(*ctx);
    registerPartiesScreens(*ctx);
    registerPdvScreens(*ctx);
    registerPaymentScreens(*ctx);
    registerSaleChangeScreens(*ctx);
    registerPrintScreens(*ctx);
    registerContasPagarScreens(*ctx);
    registerReportsScreens(*ctx);
    registerPurchasesScreens(*ctx);
    main->show();
    settle();
    dialogs.defaultAnswer = true; // "save?" questions say yes, so saves run

    const QStringList allTables = tables();
    const auto hostile = hostileTexts();
    int fieldsTried = 0, screensTried = 0, rounds = 0, presses = 0, writes = 0, refusals = 0;
    QStringList problems, notOpened, written;
    for (const QString& name : screens.names()) {
        QPointer<QWidget> w = screens.open(name);
        settle();
        if (!w) {
            notOpened << name;
            continue;
        }
        ++screensTried;
        int fieldsHere = 0;
        // Round -1: every box gets the text; round i: box i gets it and the
        // others a plain "1,00", so saves that need a valid amount run too.
        for (const Hostile& h : hostile)
            for (int target = -1;; ++target) {
                if (!w)
                    w = screens.open(name);
                settle();
                if (!w)
                    break;
                std::vector<QWidget*> boxes;
                for (QLineEdit* e : w->findChildren<QLineEdit*>())
                    if (e->isEnabled() && !e->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
                        boxes.push_back(e);
                for (QTextEdit* e : w->findChildren<QTextEdit*>())
                    if (e->isEnabled() && !e->isReadOnly())
                        boxes.push_back(e);
                for (QPlainTextEdit* e : w->findChildren<QPlainTextEdit*>())
                    if (e->isEnabled() && !e->isReadOnly())
                        boxes.push_back(e);
                if (target >= int(boxes.size()))
                    break;
                dialogs.clear();
                const auto before = checksums(allTables);
                // What the boxes hold: a box with a length limit takes only its limit, as when typing.
                QStringList held;
                for (int i = 0; i < int(boxes.size()); ++i) {
                    const QString text = target < 0 || i == target ? h.text : QStringLiteral("1,00");
                    QString now;
                    if (auto* e = qobject_cast<QLineEdit*>(boxes[i])) {
                        e->setText(text);
                        now = e->text();
                    } else if (auto* t = qobject_cast<QTextEdit*>(boxes[i])) {
                        t->setPlainText(text);
                        now = t->toPlainText();
                    } else if (auto* pt = qobject_cast<QPlainTextEdit*>(boxes[i])) {
                        pt->setPlainText(text);
                        now = pt->toPlainText();
                    }
                    if (text == h.text)
                        held << now;
                }
                fieldsHere = std::max(fieldsHere, int(boxes.size()));
                QString shortest = h.text;
                for (const QString& t : held)
                    if (t.size() < shortest.size())
                        shortest = t;
                QList<QPointer<QAbstractButton>> buttons;
                for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
                    const QString id = b->objectName() + QLatin1Char(' ') + b->text().remove('&');
                    if (kAction.match(id).hasMatch() && !kNever.match(id).hasMatch())
                        buttons << b;
                }
                for (const QPointer<QAbstractButton>& b : buttons) {
                    if (!b || !b->isEnabled())
                        continue;
                    b->click();
                    ++presses;
                    settle();
                }
                ++rounds;
                const QString where = QStringLiteral("%1 / %2 / box %3").arg(name, QLatin1String(h.name)).arg(target);
                for (const QString& t : dialogs.texts())
                    if (kDbError.match(t).hasMatch())
                        problems << where + QStringLiteral(": database error shown: ") + t.left(200);
                const QStringList now = tables();
                if (now != allTables)
                    problems << where + QStringLiteral(": tables changed: ") + now.join(',');
                const auto after = checksums(allTables);
                refusals += !dialogs.texts().isEmpty();
                for (const QString& t : allTables) {
                    if (before.value(t) == after.value(t) || t == QLatin1String("log"))
                        continue;
                    ++writes;
                    if (!written.contains(name + ':' + t))
                        written << name + ':' + t;
                    // Something was written: the typed text as typed, or a message said why not.
                    bool typed = false;
                    for (const QString& x : held)
                        typed = typed || holds(t, x);
                    if (h.textual && dialogs.texts().isEmpty() && !typed)
                        problems << where + QStringLiteral(": %1 changed without the text as typed").arg(t);
                    if (h.textual && shortest.size() > 10 && holds(t, shortest, true))
                        problems << where + QStringLiteral(": %1 holds the text cut short").arg(t);
                }
                for (const QString& open : screens.openScreens())
                    if (open != name)
                        screens.close(open);
                settle();
            }
        fieldsTried += fieldsHere;
        screens.close(name);
        settle();
    }
    std::printf(
        "%d screens, %d text boxes x %zu hostile texts = %zu tries in %d rounds, %d button presses, %d table writes, "
        "%d rounds answered with a message; not opened here: %s; written: %s\n",
        screensTried, fieldsTried, hostile.size(), size_t(fieldsTried) * hostile.size(), rounds, presses, writes,
        refusals, qPrintable(notOpened.join(',')), qPrintable(written.join(',')));
    EXPECT_GT(screensTried, 20);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

} // namespace
