#pragma once
// One implementation for the three small registers of named entries per
// company (product categories, business units, cost centres). They differ
// only in table, activity column and texts, given by a RegisterKind.
#include "data/sql_like.h"

#include "data/query_model.h"
#include <QString>

namespace mercalo {

struct Session;

class Dm;

struct RegisterKind {
    QString table;           // produto_categoria, unidade, centro_custo
    QString activeCondition; // "AND ativo = 'SIM' "
    QString deleteSet;       // "Ativo = 'NÃO' "
    QString updateKey;       // parameter name of the update's key
    QString deleteKey;       // parameter name of the delete's key
    QString emptyName;       // "Digite o nome da categoria."
    QString duplicate;       // "Já existe uma categoria com este nome."
    QString inserted;
    QString changed;
    QString deleted;
    QString confirmDelete; // yes/no question before deleting

    // The screen.
    QString screenName;                  // frmProdutoCategoria
    QString caption;                     // "Categoria"
    QString nameBox;                     // objectName of the name box
    QString nameLabel;                   // label beside it
    bool clearSearchOnNameEntry = false; // the cost-centre screen empties the search box on entering the name box

    static const RegisterKind& categorias();
    static const RegisterKind& unidades();
    static const RegisterKind& centrosCusto();
};

class RegisterModule {
public:
    enum class Outcome { Saved, Duplicate, Failed };

    RegisterModule(Dm& dm, const Session& session, const RegisterKind& kind) : dm_(dm), session_(session), kind_(kind)
    {
    }
    const RegisterKind& kind() const { return kind_; }

    /// The list (cod, nome) bound to the screen's grid.
    QueryModel lista;

    /// Reopens the list with the company's active entries, filtered by code
    /// (when > 0) and by a part of the name (when not empty). Throws DbError.
    void Listar(int codigo, const QString& nome);
    /// Inserts (acao other than "ALTERAR") or renames an entry, refusing a name
    /// that another active entry of the company has. Every outcome is shown as
    /// one message.
    Outcome Salvar(int codigo, const QString& nome, const QString& acao);
    /// Marks the entry inactive and shows the result.
    Outcome Excluir(int codigo);

private:
    Dm& dm_;
    const Session& session_;
    const RegisterKind& kind_;
};

/// The data modules the rest of the program knows by name.
struct dm_ProdutoCategoria : RegisterModule {
    dm_ProdutoCategoria(Dm& dm, const Session& s) : RegisterModule(dm, s, RegisterKind::categorias()) {}
};
struct dm_Unidade : RegisterModule {
    dm_Unidade(Dm& dm, const Session& s) : RegisterModule(dm, s, RegisterKind::unidades()) {}
};
struct dm_CentroCusto : RegisterModule {
    dm_CentroCusto(Dm& dm, const Session& s) : RegisterModule(dm, s, RegisterKind::centrosCusto()) {}
};

} // namespace mercalo
