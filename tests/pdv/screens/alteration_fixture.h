#pragma once
// The sale-change dialogs and the code panel, opened through the real screen
// registry against a fresh database, beside a small stand-in of the sale
// screen that wires them the way the sale screen does.
#include "../logic/sale_changes_fixture.h"
#include "pdv/ui/alteration_code_panel.h"
#include "pdv/ui/sale_change_screens.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/screen_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace mercalo::test {

/// The parts of the sale screen the sale changes touch: the sale panel with
/// its list and buttons, F1, the total, and the code panel laid over it.
class SaleScreenStandIn : public QWidget {
public:
    SaleScreenStandIn(UiContext& ctx, const TestDatabase& db, QString venda) : db_(db), CODIGO_VENDA(std::move(venda))
    {
        setObjectName("F_pdv_standin");
        setWindowTitle("Tela de PDV");
        resize(760, 460);
        auto* lay = new QVBoxLayout(this);
        panelPDV = new QWidget(this);
        panelPDV->setObjectName("panelPDV");
        auto* v = new QVBoxLayout(panelPDV);
        txt_total = new QLabel(panelPDV);
        QFont f = txt_total->font();
        f.setPointSize(16);
        f.setBold(true);
        txt_total->setFont(f);
        v->addWidget(txt_total);
        DBG_lancamento = new QTableWidget(0, 4, panelPDV);
        DBG_lancamento->setHorizontalHeaderLabels({"Produto", "QTD", "Preço", "Sub Total"});
        DBG_lancamento->setSelectionBehavior(QAbstractItemView::SelectRows);
        DBG_lancamento->horizontalHeader()->setStretchLastSection(true);
        DBG_lancamento->setColumnWidth(0, 300);
        v->addWidget(DBG_lancamento);
        auto* h = new QHBoxLayout;
        btn_item_remove = new QPushButton("Remover Item", panelPDV);
        btn_item_remove->setObjectName("btn_item_remove");
        btn_venda_cancelar = new QPushButton("Cancelar Venda", panelPDV);
        btn_venda_cancelar->setObjectName("btn_venda_cancelar");
        h->addWidget(btn_item_remove);
        h->addWidget(btn_venda_cancelar);
        h->addStretch();
        v->addLayout(h);
        lay->addWidget(panelPDV);

        panel = new AlterationCodePanel(ctx, this);
        panel->setSalePanel(panelPDV);

        SaleScreenHooks hooks;
        hooks.codigoVenda = [this] { return CODIGO_VENDA; };
        hooks.counter = kCaixa;
        hooks.itemAtual = [this] {
            const int r = DBG_lancamento->currentRow();
            return r < 0 ? 0 : DBG_lancamento->item(r, 0)->data(Qt::UserRole).toInt();
        };
        hooks.totalPedido = [this] { return TOTAL_PEDIDO; };
        hooks.atualizarListagem = [this] { ProcedureUpdateListagem(); };
        hooks.vendaCancelada = [this] {
            CODIGO_VENDA = "000000000";
            ++vendasAutomaticas;
            ProcedureUpdateListagem();
        };
        hooks.VT_ESTOQUE = &VT_ESTOQUE;
        hooks.REMOVE_ITEM = &REMOVE_ITEM;
        hooks.CANCELA_VENDA = &CANCELA_VENDA;
        hooks.VALOR_DESCONTO_RATEIO = &VALOR_DESCONTO_RATEIO;
        actions = new SaleChangeActions(ctx, panel, hooks, this);

        auto* f1 = new QAction("Desconto", this);
        f1->setShortcut(Qt::Key_F1);
        f1->setShortcutContext(Qt::WindowShortcut);
        addAction(f1);
        connect(f1, &QAction::triggered, actions, &SaleChangeActions::desconto);
        connect(btn_item_remove, &QPushButton::clicked, actions, &SaleChangeActions::removerItem);
        connect(btn_venda_cancelar, &QPushButton::clicked, actions, &SaleChangeActions::cancelarVenda);
        ProcedureUpdateListagem();
    }

    void ProcedureUpdateListagem()
    {
        ++refreshes;
        DBG_lancamento->setRowCount(0);
        TOTAL_PEDIDO = 0;
        QSqlQuery q = db_.exec("SELECT iten_id, pro_nome, iten_qtd_float, iten_preco - COALESCE(iten_desconto, 0) "
                               "FROM itens JOIN produtos ON pro_id = iten_produto WHERE iten_pedido = :v "
                               "ORDER BY iten_id",
                               {{"v", CODIGO_VENDA}});
        while (q.next()) {
            const int r = DBG_lancamento->rowCount();
            DBG_lancamento->insertRow(r);
            auto* nome = new QTableWidgetItem(q.value(1).toString());
            nome->setData(Qt::UserRole, q.value(0));
            DBG_lancamento->setItem(r, 0, nome);
            const double qtd = q.value(2).toDouble(), preco = q.value(3).toDouble();
            DBG_lancamento->setItem(r, 1,
                                    new QTableWidgetItem(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qtd)));
            DBG_lancamento->setItem(
                r, 2, new QTableWidgetItem(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(preco, 'f', 2)));
            DBG_lancamento->setItem(
                r, 3,
                new QTableWidgetItem(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qtd * preco, 'f', 2)));
            TOTAL_PEDIDO += qtd * preco;
        }
        if (DBG_lancamento->rowCount() > 0)
            DBG_lancamento->selectRow(0);
        txt_total->setText("TOTAL  R$ " + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(TOTAL_PEDIDO, 'f', 2));
    }

    const TestDatabase& db_;
    QString CODIGO_VENDA;
    QString VT_ESTOQUE = "N";
    int REMOVE_ITEM = 0;
    int CANCELA_VENDA = 0;
    double VALOR_DESCONTO_RATEIO = 0;
    double TOTAL_PEDIDO = 0;
    int refreshes = 0;
    int vendasAutomaticas = 0;

    QWidget* panelPDV;
    QLabel* txt_total;
    QTableWidget* DBG_lancamento;
    QPushButton* btn_item_remove;
    QPushButton* btn_venda_cancelar;
    AlterationCodePanel* panel;
    SaleChangeActions* actions;
};

class SaleChangeScreensFixture : public ScreenFixtureOn<SaleFixture> {
protected:
    void SetUp() override
    {
        ScreenFixtureOn::SetUp();
        registerSaleChangeScreens(*ctx);
    }
    void TearDown() override
    {
        for (const QString& n : screens.openScreens())
            delete screens.instance(n);
        screen.reset();
        ctx.reset();
        ScreenFixtureOn::TearDown();
    }

    /// Shows the stand-in for `venda` and makes it the active window.
    SaleScreenStandIn& showScreen(const QString& venda)
    {
        screen = std::make_unique<SaleScreenStandIn>(*ctx, *db, venda);
        screens.setWindowParent(screen.get());
        screen->show();
        QApplication::setActiveWindow(screen.get());
        (void)QTest::qWaitForWindowActive(screen.get());
        return *screen;
    }

    template <class T = QWidget> T* find(QWidget* w, const char* name)
    {
        T* c = w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    /// Saves a picture of `w` when MERCALO_SHOT_DIR names a folder (for looking at the screens).
    static void shot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("MERCALO_SHOT_DIR");
        if (dir.isEmpty() || !w)
            return;
        QApplication::processEvents();
        w->grab().save(QDir(dir).filePath(name + ".png"));
    }

    void codigoDaEmpresa(const QString& codigo)
    {
        db->exec("INSERT INTO cod_alteracao (id_empresa, codigo) VALUES (1, :c)", {{"c", codigo}});
    }
    void concedeDesconto()
    {
        db->exec("INSERT INTO acesso (ac_user, ac_tela) SELECT :u, form_id FROM forms WHERE form_nome = 'F_desconto'",
                 {{"u", operador}});
    }

    std::unique_ptr<SaleScreenStandIn> screen;
};

} // namespace mercalo::test
