// File sending and transfers: a text file to the TNC byte for byte, and the
// two dialogs that prepare a binary transfer with another station.
#pragma once

// Alt-R: a file chosen in the browser (or the table file a node asked
// for) goes to the TNC as stored; afterwards the TNC's "OK" answers count.
void xfer_send_text_file();
// PgUp and PgDn: they show text only; nothing is sent, read or opened.
void xfer_upload_dialog();
void xfer_download_dialog();
