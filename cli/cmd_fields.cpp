// tessaly-cli fields [PDF]: the field records the form PDF yields, one per line.
#include "cli_command.h"

#include "form/cms1500_fields.h"
#include "platform/paths.h"

#include <QDir>

static int run_fields(const QStringList& args) {
    QString pdf = args.isEmpty() ? QDir(paths::ASSETS_DIR()).filePath(QStringLiteral("CMS1500_form.pdf")) : args.first();
    for (const FieldDefinition& f : extract_fields_from_pdf_path(QDir::current().absoluteFilePath(pdf))) {
        cli_out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n").arg(f.id, f.type).arg(f.x).arg(f.y).arg(f.width).arg(f.height));
    }
    return 0;
}

static CliCommandRegistrar fields_command({"fields", "fields [PDF]", run_fields});
