#include "data/dm.h"
#include "pdv/sale_entry.h"
#include "pdv/sale_life.h"
#include "pdv/ui/f_pdv.h"
#include "pdv/ui/f_pdv_clientes.h"
#include "pdv/ui/f_pdv_produtos.h"
#include "pdv/ui/sale_list_model.h"
#include "pdv/ui/screens.h"
#include "platform/shell.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/db_fixture.h"
#include "support/screen_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

using namespace mercalo;

namespace {

QString CodigoVendaAt(const QDateTime& t)
{
    return pdv::CodigoVenda(t);
}

class FPdvTest : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        test::ScreenFixture::SetUp();
        clock.set(QDateTime(QDate(2024, 5, 1), QTime(15, 33, 8)));
        db->exec("INSERT INTO empresa (emp_id, emp_nome, sat_ativo) VALUES (1, 'Mercearia', 1)");
        db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) VALUES "
                 "(1, 'ANA', 'Ana Souza', 1), (2, 'BIA', 'Bia Lima', 1)");
        db->exec("INSERT INTO clientes (cli_id, cli_nome, cli_cod_empresa, cli_celular) VALUES "
                 "(1, 'CONSUMIDOR', 1, ''), (5, 'JOANA PRADO', 1, '11988887777')");
        db->exec("INSERT INTO produtos (pro_id, pro_nome, pro_barra, pro_preco, pro_preco_prazo, pro_custo, "
                 "pro_cod_empresa) VALUES "
                 "(10, 'ARROZ TIO JOAO 5KG', '7891000000010', 24.9, 27.5, 18, 1),"
                 "(11, 'FEIJAO CARIOCA 1KG', '7891000000027', 8.49, 9.2, 6, 1),"
                 "(12, 'CAFE PILAO 500G', '7891000000034', 17.9, 19.9, 12, 1),"
                 "(13, 'DIVERSOS', '1', 0, 0, 0, 1),"
                 "(14, 'QUEIJO MINAS KG', '2001234', 24.69, 24.69, 15, 1),"
                 "(15, 'PRESUNTO KG', '2011234', 30, 30, 20, 1),"
                 "(16, 'PRODUTO 15', '123456789012345', 2, 2, 1, 1)");
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        session.setEmpresa("Mercearia");
        session.USUARIO_NOME = "Ana Souza";
        session.VERSAO = "1.0";
        session.SQL_empresa = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
        hostScreens(false);
        registerPdvScreens(*ctx);
    }
    TF_pdv* open(const QString& empresa = "Mercearia")
    {
        session.setEmpresa(empresa);
        auto* w = qobject_cast<TF_pdv*>(screens.open("F_pdv"));
        settle();
        return w;
    }
    /// Scanner: digits typed at once, then the search timer's pause.
    void scan(TF_pdv* w, const QString& code)
    {
        w->txt_pro_barras->setFocus();
        QTest::keyClicks(w->txt_pro_barras, code);
        endPause(w);
    }
    /// The search timer's pause runs out now, when one is running.
    void endPause(TF_pdv* w)
    {
        test::fireTimer(w->Timer1);
        settle();
    }
    void key(TF_pdv* w, QWidget* target, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        (void)w;
        QTest::keyClick(target, Qt::Key(k), m);
        settle();
    }
    void diversos(TF_pdv* w, const QString& value)
    {
        w->txt_valor_diversos->setFocus();
        w->txt_valor_diversos->clear();
        QTest::keyClicks(w->txt_valor_diversos, value);
        QTest::keyClick(w->txt_valor_diversos, Qt::Key_Return);
        settle();
    }
    int count(const QString& sql, const QVariantMap& p = {}) { return db->scalar(sql, p).toInt(); }
    QString cell(TF_pdv* w, int row, int col) { return w->listModel()->index(row, col).data().toString(); }
};

TEST_F(FPdvTest, OpeningStartsAWalkInSale)
{
    TF_pdv* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->CODIGO_VENDA, "24050115330805");
    EXPECT_EQ(w->txt_cli_nome->text(), "CONSUMIDOR");
    EXPECT_EQ(w->lbl_operador->text(), "Op.: Ana Souza");
    EXPECT_EQ(w->lbl_caixa->text(), "CAIXA LIVRE");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos WHERE ped_codigo = '24050115330805' AND ped_cliente = 1 "
                    "AND ped_usuario = 1 AND ped_fechado = 'NÃO'"),
              1);
    EXPECT_TRUE(w->txt_pro_barras->isEnabled());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
}

TEST_F(FPdvTest, SameProductTwiceIsOneRowAndTheListIsReRead)
{
    TF_pdv* w = open();
    scan(w, "7891000000010");
    db->exec("UPDATE produtos SET pro_preco = 99 WHERE pro_id = 10");
    scan(w, "7891000000010");
    scan(w, "7891000000027");
    ASSERT_EQ(w->listModel()->rowCount(), 2);
    EXPECT_EQ(cell(w, 0, 1), "ARROZ TIO JOAO 5KG");
    EXPECT_EQ(cell(w, 0, 2), "2");
    EXPECT_EQ(cell(w, 0, 4), "49,80");
    // The row's value follows its quantity (49,80), at the price it was first entered with.
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_valor_total FROM itens WHERE iten_produto = 10").toDouble(), 49.8);
    EXPECT_DOUBLE_EQ(w->TOTAL_PEDIDO, 24.9 * 2 + 8.49);
    EXPECT_EQ(w->txt_total->text(), "58,29");
    EXPECT_EQ(w->lbl_caixa->text(), "CAIXA OCUPADO");
    EXPECT_TRUE(w->txt_pro_barras->text().isEmpty());
    // A click on a title orders the list by that column, also after the next refresh.
    emit w->DBG_lancamento->horizontalHeader()->sectionClicked(4);
    EXPECT_EQ(cell(w, 0, 1), "FEIJAO CARIOCA 1KG");
    w->ProcedureUpdateListagem();
    EXPECT_EQ(cell(w, 0, 1), "FEIJAO CARIOCA 1KG");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
}

TEST_F(FPdvTest, MiscellaneousTwiceGivesTwoRowsWithTheirOwnPrices)
{
    TF_pdv* w = open();
    diversos(w, "12,50");
    diversos(w, "1.000");
    ASSERT_EQ(w->listModel()->rowCount(), 2);
    EXPECT_EQ(cell(w, 0, 4), "12,50");
    EXPECT_EQ(cell(w, 1, 4), "1.000,00");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_preco FROM produtos WHERE pro_id = 13").toDouble(), 1000);
    EXPECT_EQ(w->txt_valor_diversos->value(), 0);

    for (const char* bad : {"0", "-5", "abc"}) {
        dialogs.clear();
        diversos(w, bad);
        EXPECT_EQ(dialogs.texts(), QStringList{"Digite um valor válido para produtos diversos!!"}) << bad;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens"), 2);
}

TEST_F(FPdvTest, TwoCountersEnteringMiscellaneousValuesEachBillTheirOwn)
{
    TF_pdv* w = open();
    test::ScriptedDialogs otherDialogs;
    Dm other(otherDialogs, clock, db->settingsDir(), "_counter2");
    pdv::SaleEntry counter2(other);
    const QString code2 = counter2.iniciarVenda(QString(), clock.now(), 1, 2);
    EXPECT_NE(code2, w->CODIGO_VENDA);
    key(w, w->txt_pro_barras, Qt::Key_F6);
    QTest::keyClicks(w->txt_valor_diversos, "10,00");
    QTest::keyClick(w->txt_valor_diversos, Qt::Key_Return);
    // The other counter writes its value into the shared product row meanwhile.
    counter2.adicionarDiversos(code2, *counter2.produtoDiversos(1), 20, 1, 2);
    endPause(w);
    EXPECT_DOUBLE_EQ(
        db->scalar("SELECT SUM(iten_preco) FROM itens WHERE iten_pedido = :c", {{"c", w->CODIGO_VENDA}}).toDouble(),
        10);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT SUM(iten_preco) FROM itens WHERE iten_pedido = :c", {{"c", code2}}).toDouble(),
                     20);
    EXPECT_DOUBLE_EQ(w->TOTAL_PEDIDO, 10);
}

TEST_F(FPdvTest, TermPriceAppliesToItemsEnteredWhileTicked)
{
    TF_pdv* w = open();
    w->cb_crediario->setChecked(true);
    EXPECT_EQ(w->txt_formaPag1->text(), "CREDIARIO");
    scan(w, "7891000000010");
    w->cb_crediario->setChecked(false);
    EXPECT_EQ(w->txt_formaPag1->text(), "DINHEIRO");
    scan(w, "7891000000027");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_preco FROM itens WHERE iten_produto = 10").toDouble(), 27.5);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_preco FROM itens WHERE iten_produto = 11").toDouble(), 8.49);
    EXPECT_DOUBLE_EQ(w->TOTAL_PEDIDO_PRAZO, 27.5 + 9.2);
}

TEST_F(FPdvTest, ScannerLengthRules)
{
    TF_pdv* w = open();
    scan(w, "7891");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(w->txt_pro_barras->text(), "7891"); // four characters: nothing happens
    w->txt_pro_barras->clear();
    scan(w, "123456789012345");
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens WHERE iten_produto = 16"), 1);
    scan(w, "999999999999999");
    EXPECT_EQ(dialogs.texts(), QStringList{"Produto não encontrado"});
    EXPECT_EQ(w->txt_pro_qtd->text(), "1");
    EXPECT_TRUE(w->txt_pro_barras->text().isEmpty());
    dialogs.clear();
    w->txt_pro_barras->setFocus();
    QTest::keyClicks(w->txt_pro_barras, "1234567890123456");
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Código de barras inválido."});
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens"), 1);
}

TEST_F(FPdvTest, QuantityBoxAndTypingMode)
{
    TF_pdv* w = open();
    w->txt_pro_qtd->setText("1,5");
    w->cb_digitar->setChecked(true);
    scan(w, "7891000000034");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_qtd_float FROM itens WHERE iten_produto = 12").toDouble(), 1.5);
    EXPECT_FALSE(w->cb_digitar->isChecked());
    EXPECT_EQ(w->txt_pro_qtd->text(), "1");
    // Typing mode shows nothing when the code is not found.
    w->cb_digitar->setChecked(true);
    scan(w, "55555");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(w->cb_digitar->isChecked());
    // A quantity that is not a positive number is refused.
    w->cb_digitar->setChecked(false);
    w->txt_pro_barras->clear();
    w->txt_pro_qtd->setText("0");
    scan(w, "7891000000010");
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens WHERE iten_produto = 10"), 0);
}

struct LabelCase {
    const char* empresa;
    const char* barcode;
    int produto;
    double qtd; // 0: not decoded, not found
};

TEST_F(FPdvTest, WeighedLabels)
{
    const LabelCase cases[] = {
        {"Tremonte", "2001234012345", 14, 0.5},
        {"Caldera", "2011234015000", 15, 0.5},
        {"Tremonte", "2011234015000", 0, 0},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.empresa + std::string(" ") + c.barcode);
        db->exec("DELETE FROM itens");
        dialogs.clear();
        TF_pdv* w = open(QString::fromUtf8(c.empresa));
        ASSERT_TRUE(w);
        scan(w, QString::fromLatin1(c.barcode));
        if (c.produto) {
            EXPECT_DOUBLE_EQ(
                db->scalar("SELECT iten_qtd_float FROM itens WHERE iten_produto = :p", {{"p", c.produto}}).toDouble(),
                c.qtd);
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            EXPECT_EQ(count("SELECT COUNT(*) FROM itens"), 0);
            EXPECT_EQ(dialogs.texts(), QStringList{"Produto não encontrado"});
        }
        db->exec("DELETE FROM itens");
        w->close();
        settle();
    }
}

TEST_F(FPdvTest, ResumingACustomersSaleShowsTheTotalItWillBeCharged)
{
    db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_fechado) VALUES ('P1', 5, 1, 'NÃO')");
    db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, "
             "iten_desconto, iten_seq) VALUES ('P1', 10, 2, 20, 22, 1.5, 1)");
    TF_pdv* w = open();
    const QString walkIn = w->CODIGO_VENDA;
    key(w, w->txt_pro_barras, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClicks(w->txt_cli_cod, "5");
    QTest::keyClick(w->txt_cli_cod, Qt::Key_Return);
    settle();
    EXPECT_EQ(w->CODIGO_VENDA, "P1");
    EXPECT_EQ(w->txt_cli_nome->text(), "JOANA PRADO");
    EXPECT_EQ(w->clienteAtual(), 5);
    EXPECT_DOUBLE_EQ(w->TOTAL_PEDIDO, 37);
    EXPECT_EQ(w->txt_total->text(), "37,00");
    scan(w, "7891000000027");
    EXPECT_DOUBLE_EQ(w->TOTAL_PEDIDO, 37 + 8.49);
    // The empty walk-in sale the counter let go of is not left behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos WHERE ped_codigo = :c", {{"c", walkIn}}), 0);

    dialogs.clear();
    w->txt_cli_cod->setText("77");
    w->BuscaCliente();
    EXPECT_EQ(dialogs.texts(), QStringList{"Cliente não cadastrado, escolha um cliente válido!"});
}

TEST_F(FPdvTest, CompanyWithoutWalkInCustomerGetsNoSaleAndNoMessage)
{
    db->exec("DELETE FROM clientes WHERE cli_id = 1");
    TF_pdv* w = open();
    EXPECT_TRUE(w->CODIGO_VENDA.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos"), 0);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(w->txt_pro_barras->isEnabled());
}

TEST_F(FPdvTest, LeavingWithItemsIsRefusedAndAnEmptyHeaderIsDeleted)
{
    TF_pdv* w = open();
    scan(w, "7891000000010");
    QTest::keyClick(w->txt_pro_barras, Qt::Key_Escape);
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Precisa clicar em aguardar, fechar ou cancelar a venda antes de sair!"});
    ASSERT_TRUE(screens.instance("F_pdv"));
    db->exec("DELETE FROM itens");
    const QString code = w->CODIGO_VENDA;
    w->close();
    settle();
    EXPECT_FALSE(screens.instance("F_pdv"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos WHERE ped_codigo = :c", {{"c", code}}), 0);
}

TEST_F(FPdvTest, FunctionKeysWorkWhereverTheFocusIs)
{
    TF_pdv* w = open();
    key(w, w->txt_pro_barras, Qt::Key_F5);
    EXPECT_TRUE(w->txt_pro_qtd->hasFocus() || QApplication::focusWidget() == w->txt_pro_qtd);
    key(w, w->txt_pro_qtd, Qt::Key_F4);
    EXPECT_EQ(QApplication::focusWidget(), w->txt_pro_barras);
    key(w, w->txt_pro_barras, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w->txt_cli_cod);
    key(w, w->txt_cli_cod, Qt::Key_F10);
    EXPECT_EQ(dialogs.texts(), QStringList{"Não existem itens no pedido"});
    ASSERT_EQ(w->popupMenu()->actions().size(), 15);
    EXPECT_EQ(w->popupMenu()->actions().at(5)->text(), "Diveros");
}

TEST_F(FPdvTest, TheCountersButtonsAnswerTheirKeysAndTheLegendNamesOnlyKeysThatWork)
{
    TF_pdv* w = open();
    ASSERT_TRUE(w && w->btn_item_remove->isEnabled());
    const struct {
        QAbstractButton* button;
        QKeyCombination key;
    } cases[] = {
        {w->btn_item_remove, Qt::AltModifier | Qt::Key_R},   {w->btn_venda_cancelar, Qt::AltModifier | Qt::Key_C},
        {w->btn_div_pagamento, Qt::AltModifier | Qt::Key_D}, {w->btn_impressao, Qt::AltModifier | Qt::Key_O},
        {w->cbEmitiNota, Qt::AltModifier | Qt::Key_N},
    };
    for (const auto& c : cases) {
        // Each button is only counted: what it does has tests of its own.
        QObject::disconnect(c.button, &QAbstractButton::clicked, nullptr, nullptr);
        QSignalSpy spy(c.button, &QAbstractButton::clicked);
        w->txt_pro_barras->setFocus();
        key(w, w->txt_pro_barras, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(spy.count(), 1) << c.button->objectName().toStdString();
        EXPECT_TRUE(c.button->toolTip().contains(QKeySequence(c.key).toString(QKeySequence::NativeText)))
            << c.button->objectName().toStdString();
    }

    QList<QKeySequence> bound = activeKeys(w);
    for (QAction* a : w->popupMenu()->actions())
        bound += a->shortcuts();
    bound << QKeySequence(Qt::Key_Escape);
    QTextDocument legend;
    legend.setHtml(w->lbl_teclas->text());
    const QStringList entries = legend.toRawText().split(QStringLiteral("│"), Qt::SkipEmptyParts);
    ASSERT_GE(entries.size(), 20);
    QStringList named;
    for (const QString& raw : entries) {
        const QString e = raw.trimmed();
        EXPECT_FALSE(e.contains(QLatin1Char(' '))) << "an entry that could wrap: " << e.toStdString();
        const QString keyText = e.section(QChar(0xA0), 0, 0);
        EXPECT_TRUE(bound.contains(QKeySequence::fromString(keyText, QKeySequence::NativeText))) << e.toStdString();
        named << e.section(QChar(0xA0), 1);
    }
    for (const char* n : {"Remover\u00a0Item", "Cancelar\u00a0Venda", "Dividir\u00a0PAG.", "Aguardar"})
        EXPECT_TRUE(named.contains(QString::fromUtf8(n))) << n;
}

TEST_F(FPdvTest, AtTheNarrowestWidthsTheKeyLegendBreaksOnlyBetweenEntriesAndShowsAllOfThem)
{
    TF_pdv* w = open();
    w->setWindowState(Qt::WindowNoState);
    // The narrowest screen taken as it is, and the scaled window of smaller ones.
    for (int width : {1366, 1280}) {
        w->resize(width, 768);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->width() == width; }));
        settle();
        QLabel* l = w->lbl_teclas;
        // The label's own layout: its font, rich text and the width it was given.
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(l->text());
        doc.setTextWidth(l->contentsRect().width());
        const QString text = doc.toRawText();
        const qreal height = doc.size().height(); // lays the text out
        QTextLayout* layout = doc.begin().layout();
        ASSERT_GT(layout->lineCount(), 1) << width; // it wraps at all, or this test means nothing
        int start = 0;
        for (const QString& raw : text.split(QStringLiteral("│"))) {
            const QString entry = raw.trimmed();
            const int from = text.indexOf(entry, start);
            ASSERT_GE(from, 0) << entry.toStdString();
            start = from + int(entry.size());
            EXPECT_EQ(layout->lineForTextPosition(from).lineNumber(),
                      layout->lineForTextPosition(start - 1).lineNumber())
                << width << ": an entry broken over two lines: " << entry.toStdString();
        }
        EXPECT_GE(l->contentsRect().height() + 1, int(height)) << width << ": the legend is cut off";
    }
}

TEST_F(FPdvTest, APaymentKeyLeavesTheWholeAmountSelectedToTypeOver)
{
    TF_pdv* w = open();
    scan(w, "7891000000010");
    ASSERT_EQ(w->txt_total->value(), 24.9);
    for (Qt::Key k : {Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F11}) {
        key(w, w->txt_pro_barras, k);
        QLineEdit* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(box) << k;
        EXPECT_FALSE(box->text().isEmpty()) << k;
        EXPECT_EQ(box->selectedText(), box->text()) << k;
        w->txt_pro_barras->setFocus();
    }
    // A box the screen itself moves into selects its text too: Ctrl+A stays the parking key.
    w->txt_cli_cod->setText("5");
    w->txt_pro_barras->setFocus();
    w->txt_cli_cod->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(w->txt_cli_cod->selectedText(), "5");
}

TEST_F(FPdvTest, SettingsReadOnOpenAndWrittenOnClose)
{
    TF_pdv* w = open();
    // A fresh workstation ticks "Emitir Nota"; this company has the equipment.
    EXPECT_TRUE(w->cbEmitiNota->isChecked());
    EXPECT_EQ(w->reciboIndex(), 0);
    w->setReciboIndex(2);
    w->cb_oculta_valor->setChecked(true);
    EXPECT_FALSE(w->txt_total->isVisible());
    w->close();
    settle();
    db->exec("UPDATE empresa SET sat_ativo = 0");
    session.SQL_empresa = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
    w = open();
    EXPECT_EQ(w->reciboIndex(), 2);
    EXPECT_TRUE(w->cb_oculta_valor->isChecked());
    EXPECT_FALSE(w->cbEmitiNota->isChecked());
    EXPECT_EQ(dialogs.texts(), QStringList{"Você não possui equipamento configurado para emissão de NFCe."});
}

TEST_F(FPdvTest, ProductPickerSendsTheBarcode)
{
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_cod_empresa, pro_ativo) VALUES "
             "('CAFE VELHO', '111', 1, 'NÃO'), ('DESCONTO', '222', 1, 'SIM')");
    TF_pdv* w = open();
    key(w, w->txt_pro_barras, Qt::Key_F2);
    auto* p = screens.instanceAs<TF_pdv_produtos>("F_pdv_produtos");
    ASSERT_TRUE(p);
    for (const char* part : {"CAFE", "PILAO", "500G"}) {
        p->txt_buscar->setText(part);
        p->buscar();
        auto* m = p->DBG_listar_produtos->model();
        ASSERT_EQ(m->rowCount(), 1) << part;
        EXPECT_EQ(m->index(0, 0).data().toString(), "CAFE PILAO 500G");
    }
    for (const char* none : {"DIVERSOS", "DESCONTO", "VELHO"}) {
        dialogs.clear();
        p->txt_buscar->setText(none);
        p->buscar();
        EXPECT_EQ(dialogs.texts(), QStringList{"Produto não encontrado"}) << none;
    }
    p->txt_buscar->setText("PILAO");
    p->buscar();
    p->btn_ok->click();
    endPause(w);
    EXPECT_FALSE(screens.instance("F_pdv_produtos"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens WHERE iten_produto = 12"), 1);
}

TEST_F(FPdvTest, CustomerPickerOffersActiveCustomersOfTheCompany)
{
    db->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa, cli_celular, cli_ativo) VALUES "
             "('OUTRA EMPRESA', 2, '11988887777', 'SIM'), ('INATIVA', 1, '11988887777', 'NÃO'), "
             "('SEM STATUS', 1, '11988887777', '')");
    TF_pdv* w = open();
    key(w, w->txt_pro_barras, Qt::Key_F3);
    auto* p = screens.instanceAs<TF_pdv_clientes>("F_pdv_clientes");
    ASSERT_TRUE(p);
    p->txt_buscar->setText("8888");
    p->buscar();
    auto* m = p->DBG_clientesListar->model();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, 0).data().toString(), "JOANA PRADO");
    EXPECT_EQ(m->index(1, 0).data().toString(), "SEM STATUS");
    p->btn_ok->click();
    settle();
    EXPECT_EQ(w->txt_cli_cod->text(), "5");
    EXPECT_EQ(w->clienteAtual(), 5);

    // A named customer's sale with items: the picker is refused.
    scan(w, "7891000000010");
    dialogs.clear();
    key(w, w->txt_pro_barras, Qt::Key_F3);
    settle();
    EXPECT_EQ(dialogs.texts(),
              QStringList{"Precisa clicar em aguardar fechar ou cancelar a venda antes de proseguir!"});
}

TEST_F(FPdvTest, AutomaticStartRunsAfterTheCallersStepsOncePerRequest)
{
    TF_pdv* w = open();
    const int before = count("SELECT COUNT(*) FROM pedidos");
    w->CODIGO_VENDA = "000000000";
    clock.advanceSeconds(30);
    w->VendaAutomatica();
    w->VendaAutomatica();
    // The caller's own step after the request runs before the start resets the boxes.
    w->txt_dinheiro->setValue(50);
    EXPECT_EQ(w->CODIGO_VENDA, "000000000");
    settle();
    EXPECT_EQ(w->CODIGO_VENDA, CodigoVendaAt(clock.now()));
    EXPECT_EQ(w->txt_dinheiro->text(), "0,00");
    EXPECT_EQ(w->lbl_troco->text(), "VALOR RESTANTE");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos"), before + 1);
}

TEST_F(FPdvTest, StoreCreditCheckOfTheAutomaticStart)
{
    db->exec("UPDATE clientes SET cli_vencimento = '2024-05-01' WHERE cli_id = 5");
    TF_pdv* w = open();
    w->lbl_forma->setText("CREDIARIO");
    w->CODIGO_VENDA = "000000000";
    w->VendaAutomatica();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Atenção!!! - Escolha um cliente especifico para vendas no CREDIARIO."});
    // A named customer whose block date is today is already blocked (the time of day is later).
    dialogs.clear();
    w->txt_cli_cod->setText("5");
    w->BuscaCliente();
    w->btn_vendas_abertas->click();
    EXPECT_EQ(dialogs.texts(), (QStringList{"Você não está autorizado a vender no CREDIARIO para este cliente",
                                            "Altere a data de bloqueio do CREDIARIO na tela de cadastro de Clientes"}));
    dialogs.clear();
    db->exec("UPDATE clientes SET cli_vencimento = '2024-05-02' WHERE cli_id = 5");
    w->btn_vendas_abertas->click();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos WHERE ped_cliente = 5"), 0);
}

TEST_F(FPdvTest, StoreCreditCheckLetsTheBlockDateRunToItsMidnight)
{
    db->exec("UPDATE clientes SET cli_vencimento = '2024-05-01' WHERE cli_id = 5");
    TF_pdv* w = open();
    w->txt_cli_cod->setText("5");
    w->BuscaCliente();
    w->lbl_forma->setText("CREDIARIO");
    const struct {
        QDateTime agora;
        bool bloqueado;
    } cases[] = {
        {QDateTime(QDate(2024, 4, 30), QTime(23, 59, 59)), false},
        {QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0)), false},
        {QDateTime(QDate(2024, 5, 1), QTime(0, 0, 1)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agora.toString(Qt::ISODate).toStdString());
        dialogs.clear();
        clock.set(c.agora);
        w->VerificaCrediario();
        EXPECT_EQ(dialogs.texts().contains("Você não está autorizado a vender no CREDIARIO para este cliente"),
                  c.bloqueado)
            << dialogs.texts().join('|').toStdString();
    }
}

TEST_F(FPdvTest, OpenedToAlterASaleStartsNoNewSale)
{
    db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_fechado) VALUES ('V1', 5, 1, 'SIM')");
    db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, "
             "iten_desconto, iten_seq, iten_qtd_baixada) VALUES ('V1', 10, 2, 20, 22, 1, 1, 2)");
    auto* w = qobject_cast<TF_pdv*>(screens.open("F_pdv"));
    ASSERT_TRUE(w);
    w->AlterarVenda("V1", 5, true);
    settle();
    EXPECT_EQ(w->ACAO, "Alterar Venda");
    EXPECT_EQ(w->CODIGO_VENDA, "V1");
    EXPECT_EQ(w->VT_ESTOQUE, "S");
    EXPECT_EQ(w->txt_cli_nome->text(), "JOANA PRADO");
    EXPECT_DOUBLE_EQ(w->TOTAL_PEDIDO, 38);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos"), 1);
    scan(w, "7891000000027");
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens WHERE iten_pedido = 'V1'"), 2);
}

struct ProfileCase {
    const char* empresa;
    bool desconto;
    bool diversos;
};

TEST_F(FPdvTest, ShopProfilesOnOpening)
{
    const ProfileCase cases[] = {{"Tremonte", false, true}, {"Gravela", true, false}, {"Tremonte II", true, true}};
    for (const ProfileCase& c : cases) {
        TF_pdv* w = open(QString::fromUtf8(c.empresa));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->popupMenu()->actions().at(0)->isEnabled(), c.desconto) << c.empresa;
        EXPECT_EQ(w->txt_valor_diversos->isEnabled(), c.diversos) << c.empresa;
        dialogs.clear();
        key(w, w->txt_pro_barras, Qt::Key_F1);
        EXPECT_EQ(dialogs.messages.size(), c.desconto ? 1u : 0u) << c.empresa;
        w->close();
        settle();
    }
}

TEST_F(FPdvTest, RegisterButtonsNeedTheGrant)
{
    TF_pdv* w = open();
    w->btn_cliente->click();
    w->btn_produto->click();
    EXPECT_EQ(dialogs.texts(), (QStringList{"Acesso não permitido", "Acesso não permitido"}));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(FPdvTest, ScannerEnterSearchesAtOnce)
{
    TF_pdv* w = open();
    w->txt_pro_barras->setFocus();
    QTest::keyClicks(w->txt_pro_barras, "7891000000034");
    QTest::keyClick(w->txt_pro_barras, Qt::Key_Return);
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens WHERE iten_produto = 12"), 1);
    EXPECT_FALSE(w->Timer1->isActive());
    endPause(w);
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens"), 1);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_qtd_float FROM itens").toDouble(), 1);
}

} // namespace

// ---------------------------------------------------------------- payment, closing, parking

class RecordingFiscal final : public pdv::FiscalSequence {
public:
    RecordingFiscal(std::vector<pdv::FiscalSaleRequest>& log, const bool& ok) : log_(log), ok_(ok) {}
    bool run(const pdv::FiscalSaleRequest& r) override
    {
        log_.push_back(r);
        return ok_;
    }

private:
    std::vector<pdv::FiscalSaleRequest>& log_;
    const bool& ok_;
};

class FPdvClosingTest : public FPdvTest {
protected:
    void SetUp() override
    {
        FPdvTest::SetUp();
        previous = TF_pdv::fiscalSequenceFactory();
        TF_pdv::fiscalSequenceFactory() = [this](UiContext&, TF_pdv&) {
            return std::make_unique<RecordingFiscal>(fiscalRuns, fiscalOk);
        };
    }
    void TearDown() override
    {
        TF_pdv::fiscalSequenceFactory() = previous;
        FPdvTest::TearDown();
    }
    TF_pdv* openWithoutReceipt()
    {
        TF_pdv* w = open();
        w->cbEmitiNota->setChecked(false);
        w->setReciboIndex(2); // "Não"
        return w;
    }
    void typeInto(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        settle();
    }
    QVariant header(const QString& code, const QString& column)
    {
        return db->scalar(QString("SELECT %1 FROM pedidos WHERE ped_codigo = :c").arg(column), {{"c", code}});
    }

    /// Scanner: the digits, then the search timer's tick, which they must have started.
    void scanNow(TF_pdv* w, const QString& code)
    {
        w->txt_pro_barras->setFocus();
        QTest::keyClicks(w->txt_pro_barras, code);
        ASSERT_TRUE(test::fireTimer(w->Timer1));
        settle();
    }
    double estoque(int produto)
    {
        return db->scalar("SELECT COALESCE(pro_estoque, 0) FROM produtos WHERE pro_id = :p", {{"p", produto}})
            .toDouble();
    }

    TF_pdv::FiscalFactory previous;
    std::vector<pdv::FiscalSaleRequest> fiscalRuns;
    bool fiscalOk = true;
};

TEST_F(FPdvClosingTest, CashSaleClosedByKeyboardStartsTheNextAndIsNeverClosedTwice)
{
    db->exec("UPDATE produtos SET pro_estoque = 10 WHERE pro_id = 10");
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000010");
    scan(w, "7891000000010");
    const QString code = w->CODIGO_VENDA;
    key(w, w->txt_pro_barras, Qt::Key_F7);
    EXPECT_EQ(w->txt_dinheiro->text(), "49,80");
    EXPECT_EQ(QApplication::focusWidget(), w->txt_dinheiro);
    EXPECT_EQ(w->lbl_troco->text(), "TROCO");
    typeInto(w->txt_dinheiro, "100");
    EXPECT_EQ(w->txt_troco->text(), "50,20");
    EXPECT_EQ(w->lbl_forma->text(), "DINHEIRO");
    clock.advanceSeconds(5);
    key(w, w->txt_dinheiro, Qt::Key_F10);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(header(code, "ped_fechado").toString(), "SIM");
    EXPECT_DOUBLE_EQ(header(code, "ped_dinheiro").toDouble(), 49.8);
    EXPECT_DOUBLE_EQ(header(code, "ped_dinheiro_entregue").toDouble(), 100);
    EXPECT_DOUBLE_EQ(header(code, "ped_troco").toDouble(), 50.2);
    EXPECT_EQ(header(code, "ped_forma_pag").toInt(), 1);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = 10").toDouble(), 8);
    EXPECT_TRUE(fiscalRuns.empty());

    // The screen reset and the automatic start ran: a new, empty sale.
    EXPECT_NE(w->CODIGO_VENDA, code);
    EXPECT_FALSE(w->CODIGO_VENDA.isEmpty());
    EXPECT_EQ(w->listModel()->rowCount(), 0);
    EXPECT_EQ(w->txt_dinheiro->text(), "0,00");
    EXPECT_EQ(w->lbl_troco->text(), "VALOR RESTANTE");
    EXPECT_EQ(w->lbl_caixa->text(), "CAIXA LIVRE");

    // F10 pressed again finds nothing to close; the stock stays taken once.
    dialogs.clear();
    key(w, w->txt_pro_barras, Qt::Key_F10);
    EXPECT_EQ(dialogs.texts(), QStringList{"Não existem itens no pedido"});
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = 10").toDouble(), 8);
}

TEST_F(FPdvClosingTest, PaymentsBelowTheTotalKeepTheSaleOpen)
{
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000010"); // a product whose stock was never counted (NULL)
    const QString code = w->CODIGO_VENDA;
    typeInto(w->txt_dinheiro, "20");
    EXPECT_EQ(w->lbl_troco->text(), "VALOR RESTANTE");
    EXPECT_EQ(w->txt_troco->text(), "4,90");
    key(w, w->txt_dinheiro, Qt::Key_F10);
    EXPECT_EQ(dialogs.texts(), QStringList{"SOMA DOS PAGAMENTOS SÃO INFERIORES AO TOTAL DA VENDA!"});
    EXPECT_EQ(header(code, "ped_fechado").toString(), "NÃO");
    EXPECT_EQ(w->CODIGO_VENDA, code);
    EXPECT_EQ(w->listModel()->rowCount(), 1);

    // Two forms: DIVERSAS.
    dialogs.clear();
    typeInto(w->txt_debito, "4,90");
    EXPECT_EQ(w->lbl_forma->text(), "DIVERSAS");
    EXPECT_EQ(w->COD_FORMA_PAG, 6);
    key(w, w->txt_debito, Qt::Key_F10);
    EXPECT_EQ(header(code, "ped_fechado").toString(), "SIM");
    EXPECT_EQ(header(code, "ped_forma_pag").toInt(), 6);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = 10").toDouble(), -1);
}

TEST_F(FPdvClosingTest, ValidCpfSendsAPaidSaleToTheFiscalSequence)
{
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000027");
    const QString code = w->CODIGO_VENDA;
    key(w, w->txt_pro_barras, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(w->txt_pix->text(), "8,49");
    typeInto(w->txt_cpf, "52998224725");
    key(w, w->txt_cpf, Qt::Key_F10);
    EXPECT_TRUE(w->cbEmitiNota->isChecked());
    ASSERT_EQ(fiscalRuns.size(), 1u);
    EXPECT_EQ(fiscalRuns[0].codigoVenda, code);
    EXPECT_EQ(fiscalRuns[0].cpf, "52998224725");
    EXPECT_EQ(fiscalRuns[0].forma.code, 7);
    EXPECT_EQ(header(code, "ped_fechado").toString(), "SIM");
}

// A CNPJ with letters typed in lower case is taken in capitals and checked as a CNPJ.
TEST_F(FPdvClosingTest, CnpjWithLettersTypedInLowerCaseReachesTheFiscalSequence)
{
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000027");
    key(w, w->txt_pro_barras, Qt::Key_P, Qt::ControlModifier);
    typeInto(w->txt_cpf, "12abc34501de35");
    EXPECT_EQ(w->txt_cpf->text(), "12ABC34501DE35");
    key(w, w->txt_cpf, Qt::Key_F10);
    EXPECT_TRUE(w->cbEmitiNota->isChecked()) << dialogs.texts().join("|").toStdString();
    ASSERT_EQ(fiscalRuns.size(), 1u);
    EXPECT_EQ(fiscalRuns[0].cpf, "12ABC34501DE35");
}

TEST_F(FPdvClosingTest, ParkingRefusesTheWalkInAndParksANamedCustomersSale)
{
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000034");
    const QString walkIn = w->CODIGO_VENDA;
    key(w, w->txt_pro_barras, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(w->CODIGO_VENDA, walkIn);

    db->exec("UPDATE pedidos SET ped_cliente = 5 WHERE ped_codigo = :c", {{"c", walkIn}});
    typeInto(w->txt_cli_cod, "5");
    w->BuscaCliente();
    settle();
    dialogs.clear();
    clock.advanceSeconds(3);
    key(w, w->txt_pro_barras, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(header(walkIn, "ped_fechado").toString(), "NÃO");
    EXPECT_EQ(header(walkIn, "ped_cliente").toInt(), 5);
    EXPECT_NE(w->CODIGO_VENDA, walkIn);
    EXPECT_EQ(w->txt_cli_nome->text(), "CONSUMIDOR");
    EXPECT_EQ(db->scalar("SELECT COALESCE(pro_estoque, 0) FROM produtos WHERE pro_id = 12").toDouble(), 0);
}

TEST_F(FPdvClosingTest, ProtectedActionsShowTheCodePanelOverADisabledSale)
{
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000010");
    w->btn_venda_cancelar->click();
    settle();
    ASSERT_TRUE(w->panelCodigoAlteracao->isVisible());
    EXPECT_FALSE(w->panelPDV->isEnabled());
    // No code row for the company: every code is refused and nothing is cancelled.
    w->edtCodAlteracao->setText("1234");
    w->BitBtn1->click();
    settle();
    EXPECT_FALSE(w->panelCodigoAlteracao->isVisible());
    EXPECT_TRUE(w->panelPDV->isEnabled());
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM itens"), 1);
}

TEST_F(FPdvClosingTest, BadPaymentTextIsRefusedAndTheSaleStaysOpen)
{
    struct Case {
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"abc", "'abc' não é um valor numérico válido"},
        {"12,5x", "'12,5x' não é um valor numérico válido"},
        {"-30", "Verifique os valores de pagamento para prosseguir!"},
        {"99999999999", "Verifique os valores de pagamento para prosseguir!"},
    };
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000010");
    const QString code = w->CODIGO_VENDA;
    for (const Case& c : cases) {
        dialogs.clear();
        typeInto(w->txt_dinheiro, c.typed);
        key(w, w->txt_dinheiro, Qt::Key_F10);
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(c.message)}) << c.typed;
        EXPECT_EQ(header(code, "ped_fechado").toString(), "NÃO") << c.typed;
        EXPECT_EQ(w->CODIGO_VENDA, code);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos WHERE pro_estoque IS NOT NULL"), 0);
}

TEST_F(FPdvClosingTest, AmountsTypedWithThousandsAndCentsClose)
{
    TF_pdv* w = openWithoutReceipt();
    diversos(w, "1.500,50");
    const QString code = w->CODIGO_VENDA;
    EXPECT_EQ(w->txt_total->text(), "1.500,50");
    typeInto(w->txt_dinheiro, "1.600");
    EXPECT_EQ(w->txt_troco->text(), "99,50");
    key(w, w->txt_dinheiro, Qt::Key_F10);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
    EXPECT_DOUBLE_EQ(header(code, "ped_dinheiro_entregue").toDouble(), 1600);
    EXPECT_DOUBLE_EQ(header(code, "ped_troco").toDouble(), 99.5);
    EXPECT_DOUBLE_EQ(header(code, "ped_dinheiro").toDouble(), 1500.5);
}

TEST_F(FPdvClosingTest, QuotesInTheCustomerCodeFindNobodyAndChangeNothing)
{
    TF_pdv* w = openWithoutReceipt();
    scan(w, "7891000000010");
    const QString code = w->CODIGO_VENDA;
    typeInto(w->txt_cli_cod, "5' OR '1'='1");
    w->BuscaCliente();
    settle();
    EXPECT_EQ(header(code, "ped_cliente").toInt(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clientes"), 2);
    EXPECT_EQ(w->CODIGO_VENDA, code);
}

TEST_F(FPdvClosingTest, AQuantityTypedWithTheKeypadsDotIsADecimal)
{
    TF_pdv* w = openWithoutReceipt();
    typeInto(w->txt_pro_qtd, "0.500");
    scanNow(w, "2001234");
    ASSERT_EQ(w->listModel()->rowCount(), 1);
    EXPECT_DOUBLE_EQ(
        db->scalar("SELECT iten_qtd_float FROM itens WHERE iten_pedido = :c", {{"c", w->CODIGO_VENDA}}).toDouble(),
        0.5);
    EXPECT_EQ(w->txt_total->text(), "12,34"); // 0,5 x 24,69 = 12,345, rounded once
}

TEST_F(FPdvClosingTest, AClosedSaleLeftOnTheScreenIsNeverParkedAndTakesStockOnce)
{
    db->exec("UPDATE produtos SET pro_estoque = 10 WHERE pro_id = 10");
    TF_pdv* w = openWithoutReceipt();
    typeInto(w->txt_pro_qtd, "2");
    scanNow(w, "7891000000010");
    const QString code = w->CODIGO_VENDA;
    db->exec("UPDATE pedidos SET ped_cliente = 5 WHERE ped_codigo = :c", {{"c", code}});
    typeInto(w->txt_cli_cod, "5");
    w->BuscaCliente();
    settle();
    ASSERT_EQ(w->CODIGO_VENDA, code);
    w->cbEmitiNota->setChecked(true);
    fiscalOk = false; // the fiscal document fails: the closed sale stays on the screen
    key(w, w->txt_pro_barras, Qt::Key_F7);
    key(w, w->txt_dinheiro, Qt::Key_F10);
    ASSERT_EQ(header(code, "ped_fechado").toString(), "SIM");
    EXPECT_EQ(w->CODIGO_VENDA, code);
    EXPECT_DOUBLE_EQ(estoque(10), 8);

    dialogs.clear();
    key(w, w->txt_pro_barras, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.lastText().contains("já está fechada")) << dialogs.lastText().toStdString();
    EXPECT_EQ(header(code, "ped_fechado").toString(), "SIM");
    EXPECT_EQ(w->CODIGO_VENDA, code);

    fiscalOk = true;
    key(w, w->txt_dinheiro, Qt::Key_F10);
    EXPECT_EQ(fiscalRuns.size(), 2u);
    EXPECT_NE(w->CODIGO_VENDA, code);
    EXPECT_DOUBLE_EQ(estoque(10), 8);
}

TEST_F(FPdvClosingTest, ACardPaymentAboveTheTotalIsRefusedChangeIsOnlyCash)
{
    TF_pdv* w = openWithoutReceipt();
    scanNow(w, "7891000000010");
    const QString code = w->CODIGO_VENDA;
    typeInto(w->txt_debito, "50");
    key(w, w->txt_debito, Qt::Key_F10);
    EXPECT_TRUE(dialogs.lastText().contains("troco só em dinheiro")) << dialogs.lastText().toStdString();
    EXPECT_EQ(header(code, "ped_fechado").toString(), "NÃO");
    EXPECT_EQ(w->CODIGO_VENDA, code);

    // Card for part, cash for the rest with change: fine.
    typeInto(w->txt_debito, "20");
    typeInto(w->txt_dinheiro, "10");
    key(w, w->txt_dinheiro, Qt::Key_F10);
    EXPECT_EQ(header(code, "ped_fechado").toString(), "SIM");
    EXPECT_DOUBLE_EQ(header(code, "ped_troco").toDouble(), 5.10);
    EXPECT_DOUBLE_EQ(header(code, "ped_dinheiro").toDouble(), 4.90);
}

TEST_F(FPdvClosingTest, LosingTheDatabaseAtF10KeepsTheSaleAsItIsOnTheScreen)
{
    TF_pdv* w = openWithoutReceipt();
    scanNow(w, "7891000000010");
    scanNow(w, "7891000000027");
    const QString code = w->CODIGO_VENDA;
    typeInto(w->txt_dinheiro, "57");
    ASSERT_EQ(w->txt_total->text(), "33,39");
    ASSERT_EQ(w->txt_troco->text(), "23,61");

    // The link dies and the server cannot be reached any more.
    const QString ini = QDir(db->settingsDir()).filePath("ConfBanco.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    QByteArray bad = good;
    bad.replace(QByteArray("Port=") + QByteArray::number(db->server().port), "Port=1");
    ASSERT_NE(bad, good);
    auto write = [&](const QByteArray& text) {
        QFile o(ini);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write(text);
    };
    write(bad);
    db->exec(QString("KILL %1").arg(dm->first("SELECT CONNECTION_ID()").value(0).toInt()));

    dialogs.clear();
    key(w, w->txt_dinheiro, Qt::Key_F10);
    ASSERT_FALSE(dialogs.messages.empty());
    for (const QString& t : dialogs.texts())
        EXPECT_FALSE(t.startsWith("Lost connection")) << t.toStdString();
    EXPECT_EQ(w->CODIGO_VENDA, code);
    EXPECT_EQ(w->listModel()->rowCount(), 2);
    EXPECT_EQ(w->txt_total->text(), "33,39");
    EXPECT_EQ(w->txt_troco->text(), "23,61");
    EXPECT_EQ(header(code, "ped_fechado").toString(), "NÃO");

    // The server is back: the same F10 closes it.
    write(good);
    dialogs.clear();
    key(w, w->txt_dinheiro, Qt::Key_F10);
    EXPECT_EQ(header(code, "ped_fechado").toString(), "SIM");
    EXPECT_DOUBLE_EQ(header(code, "ped_troco").toDouble(), 23.61);
}

TEST_F(FPdvClosingTest, AParkedSaleHeldByAnotherCounterIsNotTakenUp)
{
    db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_fechado) VALUES ('P1', 5, 1, 'NÃO')");
    db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, "
             "iten_desconto, iten_seq) VALUES ('P1', 10, 2, 20, 22, 0, 1)");
    test::ScriptedDialogs otherDialogs;
    Dm other(otherDialogs, clock, db->settingsDir(), "_counter2");
    ASSERT_FALSE(pdv::claimSale(other, "P1", "outro/2/caixa"));

    TF_pdv* w = openWithoutReceipt();
    const QString walkIn = w->CODIGO_VENDA;
    typeInto(w->txt_cli_cod, "5");
    w->BuscaCliente();
    settle();
    EXPECT_TRUE(dialogs.lastText().contains("em uso em outro caixa")) << dialogs.lastText().toStdString();
    EXPECT_EQ(w->CODIGO_VENDA, walkIn);

    // The other counter lets go: now this one takes it up and holds it.
    pdv::releaseSale(other, "P1", "outro/2/caixa");
    w->BuscaCliente();
    settle();
    EXPECT_EQ(w->CODIGO_VENDA, "P1");
    EXPECT_EQ(header("P1", "ped_em_uso").toString(), w->counterId());
    EXPECT_THROW(pdv::claimSale(other, "P1", "outro/2/caixa"), pdv::SaleRefused);
}

TEST_F(FPdvClosingTest, AlteringAClosedSaleTakesTheStockOfTheItemAdded)
{
    db->exec("UPDATE produtos SET pro_estoque = 10 WHERE pro_id IN (10, 11)");
    db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_fechado, ped_valor_total) "
             "VALUES ('V1', 5, 1, 'SIM', 40)");
    db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, "
             "iten_desconto, iten_seq, iten_qtd_baixada) VALUES ('V1', 10, 2, 20, 22, 0, 1, 2)");
    TF_pdv* w = openWithoutReceipt();
    w->AlterarVenda("V1", 5, true);
    settle();
    ASSERT_EQ(w->CODIGO_VENDA, "V1");
    scanNow(w, "7891000000027");
    scanNow(w, "7891000000010");
    key(w, w->txt_pro_barras, Qt::Key_F7);
    key(w, w->txt_dinheiro, Qt::Key_F10);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(header("V1", "ped_fechado").toString(), "SIM");
    EXPECT_DOUBLE_EQ(header("V1", "ped_valor_total").toDouble(), 68.49);
    EXPECT_DOUBLE_EQ(estoque(10), 9); // one more arroz than the sale had
    EXPECT_DOUBLE_EQ(estoque(11), 9); // the feijão added
    EXPECT_NE(w->CODIGO_VENDA, "V1");
}

TEST_F(FPdvClosingTest, AReceiptThatCannotBePrintedLeavesTheSaleClosedAndTheCounterMovesOn)
{
    // The shop's own receipt template is broken.
    const QString own = QDir(qEnvironmentVariable("MERCALO_HOME")).filePath("Relatorios");
    ASSERT_TRUE(QDir().mkpath(own));
    QFile broken(QDir(own).filePath("Recibo.fr3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<report><page");
    broken.close();
    db->exec("UPDATE produtos SET pro_estoque = 10 WHERE pro_id = 10");
    TF_pdv* w = openWithoutReceipt();
    w->setReciboIndex(1); // "Imprimir"
    scanNow(w, "7891000000010");
    const QString code = w->CODIGO_VENDA;
    dialogs.answers = {false}; // no second try
    key(w, w->txt_pro_barras, Qt::Key_F7);
    key(w, w->txt_dinheiro, Qt::Key_F10);
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(dialogs.questions.at(0).startsWith("A venda foi fechada, mas o recibo não foi impresso"))
        << dialogs.questions.at(0).toStdString();
    EXPECT_EQ(header(code, "ped_fechado").toString(), "SIM");
    EXPECT_DOUBLE_EQ(estoque(10), 9);
    // The next sale is on the screen; F10 again has nothing to close.
    EXPECT_NE(w->CODIGO_VENDA, code);
    EXPECT_EQ(w->listModel()->rowCount(), 0);
    key(w, w->txt_pro_barras, Qt::Key_F10);
    EXPECT_DOUBLE_EQ(estoque(10), 9);
}

TEST_F(FPdvClosingTest, ParkingRightAfterTakingUpASaleStoresItsTotalAfterDiscounts)
{
    db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_fechado) VALUES ('P1', 5, 1, 'NÃO')");
    db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, "
             "iten_desconto, iten_seq) VALUES ('P1', 10, 2, 20, 22, 2, 1)");
    TF_pdv* w = openWithoutReceipt();
    typeInto(w->txt_cli_cod, "5");
    w->BuscaCliente();
    settle();
    ASSERT_EQ(w->CODIGO_VENDA, "P1");
    key(w, w->txt_pro_barras, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(header("P1", "ped_fechado").toString(), "NÃO");
    EXPECT_DOUBLE_EQ(header("P1", "ped_valor_total").toDouble(), 36.0);
    EXPECT_TRUE(header("P1", "ped_em_uso").isNull());
    EXPECT_NE(w->CODIGO_VENDA, "P1");
}
