#pragma once
#include <QWidget>

class QFrame;

namespace mercalo {

struct UiContext;

/// Help window: a click on the picture or the text opens the help video.
class TfrmAjuda : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAjuda(UiContext& ctx, QWidget* parent = nullptr);

    QFrame* pnXML;
    /// What a click does: opens EnderecoVideoAjuda of ConfSistema.ini, if any.
    void abrirVideo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UiContext& ctx_;
};

} // namespace mercalo
