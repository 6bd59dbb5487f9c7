/*
 * Shows a tax table file in a grid and then writes it to the database, in two steps started by two
 * buttons. The first step parses the file into sheet_, and the grid displays it through a model
 * that holds only a reference, so the model has to be reset after a load. The second step converts
 * the rows in sheet_ and passes them to the import, which runs on this thread and reports back
 * through callbacks that move the gauge and show errors.
 */
#include "fiscal/ui/frm_importa_ipbt.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_context.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

// The grid reads the loaded sheet in place: no copy of 150 000 cells.
class SheetModel : public QAbstractTableModel {
public:
    explicit SheetModel(const IbptSheet& sheet, QObject* parent) : QAbstractTableModel(parent), sheet_(sheet) {}
    void reset()
    {
        // The reset tells the view that row and column counts may both have changed. Lines can
        // differ in length, so the widest one sets the column count: rows of 5, 8 and 6 cells give
        // 8 columns.
        beginResetModel();
        columns_ = 0;
        for (const QStringList& row : sheet_)
            columns_ = std::max(columns_, int(row.size()));
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return sheet_.size(); }
    int columnCount(const QModelIndex& = {}) const override { return columns_; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        // A row shorter than the widest one has no cell here, so the grid shows a blank instead of
        // reading past its end.
        if (role != Qt::DisplayRole || !i.isValid() || i.column() >= sheet_[i.row()].size())
            return {};
        return sheet_[i.row()][i.column()];
    }

private:
    const IbptSheet& sheet_;
    int columns_ = 0;
};

TfrmImportaIPBT::TfrmImportaIPBT(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), ipbt_(ctx.dm, ctx.session)
{
    setObjectName(QStringLiteral("frmImportaIPBT"));
    setWindowTitle(QStringLiteral("Importa IPBT"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 560);

    auto* root = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    auto* btnPlanilha = new QPushButton(QStringLiteral("Localizar Planilha"));
    btnPlanilha->setObjectName(QStringLiteral("btnPlanilha"));
    btnImportar_ = new QPushButton(QStringLiteral("Importar Dados"));
    btnImportar_->setObjectName(QStringLiteral("btnImp_Dados"));
    buttons->addWidget(btnPlanilha);
    buttons->addWidget(btnImportar_);
    buttons->addStretch();
    root->addLayout(buttons);

    model_ = new SheetModel(sheet_, this);
    grid_ = new QTableView;
    grid_->setObjectName(QStringLiteral("GridExcel"));
    grid_->setModel(model_);
    readOnlyGrid(grid_);
    grid_->setWordWrap(false);
    grid_->horizontalHeader()->setDefaultSectionSize(90);
    root->addWidget(grid_, 1);

    gauge_ = new QProgressBar;
    gauge_->setObjectName(QStringLiteral("Gauge1"));
    gauge_->hide();
    root->addWidget(gauge_);

    connect(btnPlanilha, &QPushButton::clicked, this, &TfrmImportaIPBT::localizarPlanilha);
    connect(btnImportar_, &QPushButton::clicked, this, &TfrmImportaIPBT::importarDados);
}

void TfrmImportaIPBT::localizarPlanilha()
{
    const QString path = ctx_.dialogs.openFile(QStringLiteral("Localizar Planilha"), QString(),
                                               QStringLiteral("Tabela IBPT (*.csv *.txt);;Todos os arquivos (*)"));
    if (path.isEmpty())
        return;
    // The heading counts as a row, so a sheet with nothing below it gets no prompt to import.
    if (carregaPlanilha(path) && model_->rowCount() > 1)
        ctx_.dialogs.message(QStringLiteral("Clique no botão importar para enviar os registros para o banco de dados"));
}

bool TfrmImportaIPBT::carregaPlanilha(const QString& path)
{
    try {
        // If reading throws, the assignment never happens: the previous sheet stays loaded and the
        // grid still matches it.
        sheet_ = readIbptFile(path);
    } catch (const IbptFormatError& e) {
        showError(ctx_.dialogs, e);
        return false;
    }
    model_->reset();
    grid_->setColumnWidth(3, 320);
    return true;
}

void TfrmImportaIPBT::importarDados()
{
    std::vector<IbptRow> rows;
    try {
        // Every row is converted before anything is written, so a malformed
        // table writes nothing.
        rows = ibptRows(sheet_);
    } catch (const IbptFormatError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao importar tabela: IPBT "));
        return;
    }
    // A range of 0 to 0 would turn the bar into a busy indicator, hence the minimum of 1 for an
    // empty table.
    gauge_->setRange(0, std::max(1, int(rows.size())));
    gauge_->setValue(0);
    gauge_->show();
    btnImportar_->setEnabled(false);
    try {
        ipbt_.importaTabela(
            rows,
            [this](int done, int) {
                gauge_->setValue(done);
                // Lets the gauge repaint during the import, while clicks and keys are held back so
                // that they can't start other work halfway through.
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            },
            [this](const QString& message) { ctx_.dialogs.message(message, MessageKind::Error); });
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao importar tabela: IPBT "));
    }
    // Reached after success and after a DbError alike, so the form is ready for another try.
    btnImportar_->setEnabled(true);
    gauge_->hide();
}

} // namespace mercalo
