#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The window that follows one integrity check: the day, the manifest and
// count verdicts, a bar with the file being hashed, the failures and the
// final verdict. Its one button stops the running check, or closes the window
// once the check has ended. It deletes itself when closed.
class IntegrityDialog : public QDialog
{
    Q_OBJECT

public:
    IntegrityDialog(const QString &root, const QString &day, QWidget *parent = nullptr);

    static bool is_dark_theme(const QPalette &palette);

public slots:
    void is_hash_file_found(bool found);
    void get_file_count(int count);
    void is_file_count_check(bool sameCount);
    void start_check();
    void end_check(bool valid);
    void begin_check_file(const QString &file);
    void end_check_file(const QString &file, bool ok);
    void handle_close_or_stop();

signals:
    void user_stopped();

private:
    void setup_ui();
    // Texts may come from the manifest (file names): always plain text.
    QLabel *add_message(const QString &text, const QString &styleSheet = QString());
    void apply_dark_style();
    void apply_light_style();
    void add_verdict_message(const QString &title, bool ok);

    QProgressBar *m_progress = nullptr;
    QPushButton *m_button = nullptr;
    QVBoxLayout *m_messages = nullptr;
    QLabel *m_status = nullptr;
    const QString m_root;
    const QString m_day;
    int m_total = 0;
    int m_processed = 0;
    bool m_stopped = false;
};
