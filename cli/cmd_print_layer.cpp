// tessaly-cli print-layer --data DIR CLAIM_ID OUT.png [--x N] [--y N] [--overlay]:
// composes the text layer of a stored claim, placed as the form editor places
// its widgets (the fallback map for any it cannot place) and shifted by the offsets in points, writes it as a PNG and
// prints the number of fields drawn. --overlay lays it over a faint form page.
#include "cli_command.h"

#include "platform/atomic_file.h"
#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "console_to_stderr.h"

#include "store/database.h"
#include "form/form_layout.h"
#include "form/pdf_document.h"
#include "print/print_layout.h"

#include <QDir>
#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

namespace {

QString stored_text(const Json& value) {
    if (value.is_bool()) return value.to_bool() ? QStringLiteral("X") : QString();
    return value.display_text();
}

// The form's widgets as the form editor builds them for this claim's patient:
// the field list of the patient's form PDF (else the patient's stored fields),
// plus the header and service-date fields the editor adds.
std::vector<FieldWidgetLayout> editor_layouts(Database& database, const std::optional<Json>& patient) {
    QString form_name = patient ? (*patient)["pdfPath"].to_string() : QString();
    if (form_name.isEmpty()) form_name = QStringLiteral("CMS1500_form.pdf");
    std::vector<FieldDefinition> fields = extract_fields_from_pdf_path(database.get_pdf_path(form_name));
    if (fields.empty() && patient)
        for (const Json& record : (*patient)["fields"].array()) fields.push_back(field_record_for_layout(record));
    return form_widget_layouts(fields);
}

// The claim's values in the editor's widget order, each placed where its widget stands.
void layer_of_claim(const JsonObject& data, const std::vector<FieldWidgetLayout>& layouts, PrintValues* values,
                    PrintLookup* lookup) {
    std::vector<WidgetPlacement> placements;
    for (const FieldWidgetLayout& layout : layouts) {
        values->emplace_back(layout.id, stored_text(data.value(layout.id)));
        placements.push_back({layout.id, layout.scene_rect, layout.kind == FieldWidgetKind::Checkbox});
    }
    *lookup = build_print_lookup(placements);
}

bool read_offset(QStringList& args, const QString& flag, int* offset) {
    QString text = take_option(args, flag);
    if (text.isEmpty()) return true;
    bool ok = false;
    int value = text.toInt(&ok);
    if (!ok || value < -PRINT_OFFSET_LIMIT || value > PRINT_OFFSET_LIMIT) {
        cli_err(QStringLiteral("%1 takes whole points from -%2 to %2, not \"%3\"\n").arg(flag).arg(PRINT_OFFSET_LIMIT).arg(text));
        return false;
    }
    *offset = value;
    return true;
}

}  // namespace

static int run_print_layer(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    bool overlay = args.removeAll(QStringLiteral("--overlay")) > 0;
    int x_offset = 0, y_offset = 0;
    if (!read_offset(args, QStringLiteral("--x"), &x_offset) || !read_offset(args, QStringLiteral("--y"), &y_offset))
        return 2;
    if (data_dir.isEmpty() || args.size() != 2) {
        cli_err(QStringLiteral("usage: tessaly-cli print-layer --data DIR CLAIM_ID OUT.png [--x N] [--y N] [--overlay]\n"));
        return 2;
    }
    const QString claim_id = args.at(0);
    const QString out_path = QDir::current().absoluteFilePath(args.at(1));

    if (!data_folder_exists(data_dir)) return 1;
    ConsoleToStderr console;
    Database database(QDir::current().absoluteFilePath(data_dir), StoreLoading::Now, ClaimsText::Mapped);
    std::optional<Json> claim = database.get_record(claim_id);
    if (!claim) {
        console.restore();
        cli_err(QStringLiteral("No claim with the id %1 in %2\n").arg(claim_id, data_dir));
        return 1;
    }
    std::optional<Json> patient = database.get_template(Database::owner_id(*claim));
    PrintValues values;
    PrintLookup lookup;
    // A claim of the earlier layout prints its values in the 02/12 boxes, as the editor shows them.
    layer_of_claim(claim_keys::upgraded_form_data(ClaimView(*claim).data().object()), editor_layouts(database, patient),
                   &values, &lookup);
    TextLayer layer = compose_text_layer(values, lookup, x_offset, y_offset);
    if (!layer.error.isEmpty()) {
        console.restore();
        cli_err(QStringLiteral("Could not compose the text layer: %1\n").arg(layer.error));
        return 1;
    }
    QImage image = layer.image;
    if (overlay) {
        QString form_name = patient ? (*patient)["pdfPath"].to_string() : QString();
        if (form_name.isEmpty()) form_name = QStringLiteral("CMS1500_form.pdf");
        PdfDocument form;
        QImage page;
        if (form.open(database.get_pdf_path(form_name))) page = form.render_page(0, float(TEXT_LAYER_PIXELS_PER_POINT));
        if (page.isNull()) {
            console.restore();
            cli_err(QStringLiteral("Could not render the form page for the overlay: %1\n").arg(form.error()));
            return 1;
        }
        image = overlay_text_layer(layer.image, page);
    }
    console.restore();
    // Encoded in memory, then written whole: a full disk leaves the old file (or none), never a torn PNG.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, "png");
    if (!writer.write(image)) {
        cli_err(QStringLiteral("Could not write %1: %2\n").arg(out_path, writer.errorString()));
        return 1;
    }
    WriteResult written = write_file_atomically(out_path, encoded.data());
    if (!written) {
        cli_err(QStringLiteral("Could not write %1: %2\n").arg(out_path, written.error));
        return 1;
    }
    cli_out(QStringLiteral("%1\n").arg(layer.count));
    return 0;
}

static CliCommandRegistrar print_layer_command(
    {"print-layer", "print-layer --data DIR CLAIM_ID OUT.png [--x N] [--y N] [--overlay]", run_print_layer});
