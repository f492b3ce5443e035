#pragma once

#include "platform/store/SqlDatabase.h"
#include "platform/system/Result.h"

namespace platform {

// One transaction on a database, ended with its scope: whatever was not committed is rolled
// back, on every way out of the scope, early returns included.
//
//     SqlTransaction transaction(db, TransactionKind::Write);
//     if (!transaction.begun())
//         return transaction.begun().error();
//     ... statements, returning their failure ...
//     return transaction.commit();
class SqlTransaction {
public:
    SqlTransaction(SqlDatabase& db, TransactionKind kind)
        : db_(db)
        , begun_(db.begin(kind))
        , open_(begun_.ok()) {}
    ~SqlTransaction() { rollback(); }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // Whether the transaction started; its failure otherwise.
    const Status& begun() const { return begun_; }

    // Makes the statements take effect. When that fails nothing of them does: the transaction
    // is rolled back before the failure is returned.
    Status commit() {
        if (!open_)
            return begun_.ok() ? storeError(StoreErrorKind::Other,
                                            QStringLiteral("トランザクションは終わっています"))
                               : begun_;
        open_ = false;
        Status committed = db_.commit();
        if (!committed)
            db_.rollback();
        return committed;
    }

    // Ends the transaction at once, leaving the database as it was before it.
    void rollback() {
        if (open_)
            db_.rollback();
        open_ = false;
    }

private:
    SqlDatabase& db_;
    Status begun_;
    bool open_;
};

} // namespace platform
