"""Builds a report from a template with two diagram images (the test program's WorkspaceReport
case), opens it with python-docx and converts it to PDF with LibreOffice headless.

usage: report_peer.py <core_files_tests program>
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def main():
    program = sys.argv[1]
    try:
        import docx
    except ImportError as error:
        print(f"python-docx missing ({error}): skipped")
        return SKIP
    office = shutil.which("soffice") or shutil.which("libreoffice")
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, DUD_FILES_PEER_DIR=folder)
        subprocess.run([program, "--gtest_filter=WorkspaceReport.TemplateReportWithTwoDiagramImages"],
                       check=True, env=env)
        path = os.path.join(folder, "diagrams.docx")
        document = docx.Document(path)
        text = "\n".join(p.text for p in document.paragraphs)
        if "Model: hb6382" not in text or "<Model>" in text or "<SerialNum>" in text:
            failures.append(f"placeholders not replaced: {text!r}")
        images = [part for part in document.part.package.parts if part.partname.startswith("/word/media/")]
        if len(images) != 2:
            failures.append(f"{len(images)} image parts")
        embedded = set()
        for rel in document.part.rels.values():
            if rel.reltype.endswith("/image"):
                embedded.add(rel.target_part.partname)
                if rel.target_part.image.px_width == 0:
                    failures.append(f"{rel.target_part.partname} is empty")
        if len(embedded) != 2:
            failures.append(f"the document refers to {len(embedded)} images")
        if office is None:
            print("LibreOffice missing: the PDF conversion is skipped")
            for failure in failures:
                print("FAIL:", failure)
            return 1 if failures else SKIP
        profile = os.path.join(folder, "profile")
        result = subprocess.run([office, f"-env:UserInstallation=file://{profile}", "--headless",
                                 "--convert-to", "pdf", "--outdir", folder, path],
                                capture_output=True, text=True, timeout=240, env=env)
        pdf = os.path.join(folder, "diagrams.pdf")
        if not os.path.exists(pdf):
            failures.append(f"no PDF: {result.stdout} {result.stderr}")
        else:
            with open(pdf, "rb") as handle:
                content = handle.read()
            if not content.startswith(b"%PDF-"):
                failures.append("the converted file is no PDF")
            images_in_pdf = content.count(b"/Subtype/Image") + content.count(b"/Subtype /Image")
            if images_in_pdf < 2:
                failures.append(f"the PDF holds {images_in_pdf} images")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("python-docx reads the report with both images; LibreOffice converts it to PDF")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
