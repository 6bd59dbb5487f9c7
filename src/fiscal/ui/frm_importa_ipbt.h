#pragma once
// Loads the published IBPT table into a grid and imports it into ipbt.
#include "fiscal/dm_ipbt.h"

#include <QWidget>

class QProgressBar;
class QPushButton;
class QTableView;

namespace mercalo {

struct UiContext;
class SheetModel;

class TfrmImportaIPBT : public QWidget {
    Q_OBJECT
public:
    explicit TfrmImportaIPBT(UiContext& ctx, QWidget* parent = nullptr);

    /// The sheet as loaded (heading included), one grid row per line.
    const IbptSheet& sheet() const { return sheet_; }
    /// Fills the grid from a file; false (with a message) when it cannot be read.
    bool carregaPlanilha(const QString& path);

public slots:
    void localizarPlanilha();
    void importarDados();

private:
    UiContext& ctx_;
    TdmIPBT ipbt_;
    IbptSheet sheet_;
    QTableView* grid_;
    SheetModel* model_;
    QProgressBar* gauge_;
    QPushButton* btnImportar_;
};

} // namespace mercalo
