#pragma once

#include "picker/Dialogs.h"

#include <QPrinter>
#include <QStringList>

#include <functional>

// Answers for the teacher: records what the window said, agrees or not as told, names the files
// to write and read, sends the printer's pages into a PDF file and acts in the window's dialogs.
class ScriptedDialogs : public kordemon::picker::Dialogs {
public:
    void showError(const QString& text) override { errors << text; }
    void showMessage(const QString& text) override { messages << text; }
    bool confirm(const QString& question) override {
        questions << question;
        return agree;
    }
    QString saveFileName(const QString&, const QString& filter, QString* chosenFilter) override {
        offeredFilters = filter;
        if (chosenFilter)
            *chosenFilter = filterToChoose;
        return fileToSave;
    }
    bool choosePrinter(QPrinter& printer) override {
        if (printedFile.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printedFile);
        return true;
    }

    QString openPictureFile() override { return pictureFile; }
    QString openTaskFile() override { return taskFile; }
    QString askText(const QString&) override { return typedText; }
    bool run(QDialog& dialog) override { return answer ? answer(dialog) : false; }

    QStringList errors;
    QStringList messages;
    QStringList questions;
    bool agree = true;
    QString fileToSave;
    QString offeredFilters;
    QString filterToChoose;
    QString printedFile;
    QString pictureFile;
    QString taskFile;
    QString typedText;
    // What the teacher does in a dialog the window runs; true: accepted.
    std::function<bool(QDialog&)> answer;
};
