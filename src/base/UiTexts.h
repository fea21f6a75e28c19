/*
 * Holds the program's Indonesian wording as shared inline constants, plus small functions that put
 * values into a sentence by filling numbered place markers or by joining pieces. Nested namespaces
 * group the texts by screen or service, so names such as sending, diagnostics and noQuestions can
 * exist twice with different wording. Nothing here keeps state or checks its arguments: the caller
 * picks the text that fits the case and passes times and scores already formatted. Several texts
 * are fragments meant to be set inside others, so their capitals, final stops and outer spaces
 * matter. Others quote a button's label word for word and have to change together with it.
 */
#pragma once

#include <QString>

// Every text the student sees, in one table (docs/ui-texts.md). Tests and the e2e logs compare
// them byte for byte: change a text here, never at the place that shows it.
namespace vexa::texts {

using namespace Qt::Literals::StringLiterals;

// Shared by several screens.
inline const QString appTitle = u"VEXA Client"_s;
inline const QString appLogo = u"Logo VEXA Client"_s;
inline const QString noValue = u"-"_s;
inline const QString back = u"Kembali"_s;
inline const QString close = u"Tutup"_s;
inline const QString retry = u"Coba Lagi"_s;
// This label is quoted inside exam::backRefused, exam::lockedNotSubmitted and exam::timeUnknown.
// Renaming the button without them would send students looking for a button that is not there.
inline const QString submit = u"Kumpulkan"_s;
// qr::technicalDetailSent names this label in its sentence, so the two change together.
inline const QString sendLog = u"Kirim Log ke Server"_s;
inline const QString loading = u"Memuat"_s;
inline const QString examListTitle = u"Daftar Ujian"_s;
inline const QString examResult = u"Hasil Ujian"_s;
inline const QString scanStudentCard = u"Scan QR Kartu Siswa"_s;
inline const QString manualInput = u"Input Manual"_s;
inline const QString continueLogin = u"Lanjutkan Login"_s;

// The shell and the start-up views.
namespace app {
inline QString textSize(int percent)
{
    // Only "%1" is a place marker; the percent sign after it has no digit behind it, so arg()
    // leaves it as text. For 125 the result is "Ukuran teks 125%".
    return u"Ukuran teks %1%"_s.arg(percent);
}
inline const QString databaseHeadline = u"Database lokal tidak dapat dibuka atau dibuat"_s;
inline QString databaseDetails(const QString& file, const QString& reason)
{
    // The suffix on the last literal covers both joined pieces, so arg() works on the whole text.
    // The two-argument form fills both markers in one pass: a file name that itself contains "%1"
    // is kept as it is, where two chained calls would put the reason into the file name.
    return u"Berkas: %1\nAlasan: %2\n\nData di perangkat ini tidak diubah atau dihapus. Periksa hak akses dan "
           u"ruang kosong disk, lalu jalankan ulang aplikasi, atau hubungi petugas IT sekolah."_s.arg(file, reason);
}
inline const QString alreadyRunning = u"VEXA Client sudah berjalan di komputer ini. Gunakan jendela ujian yang "
                                      u"sudah terbuka; jika jendela itu tidak terlihat, beri tahu pengawas."_s;
inline QString folderNotCreated(const QString& folder)
{
    // A lower-case fragment without a final stop, like the two functions after it, so it reads
    // well behind a label such as the "Alasan: " of databaseDetails.
    return u"folder %1 tidak dapat dibuat"_s.arg(folder);
}
inline QString lockNotCreated(const QString& file)
{
    return u"berkas kunci %1 tidak dapat dibuat"_s.arg(file);
}
inline QString lockHolderSilent(qint64 pid, const QString& file, const QString& error)
{
    // The chain works by marker number: the process id takes "%1", then the two-argument call
    // fills the lowest markers left, "%2" with the file and "%3" with the error. The id is
    // inserted as digits, so it cannot bring in a new marker.
    return u"proses %1 memegang %2 dan tidak menjawab (%3)"_s.arg(pid).arg(file, error);
}
} // namespace app

// Shared widgets.
namespace widgets {
inline QString hours(long long n)
{
    // Indonesian needs no plural form, so one pattern serves 1 and 5 alike, here and in minutes
    // and seconds. The number is neither padded nor clamped: 0 gives "0 jam".
    return u"%1 jam"_s.arg(n);
}
inline QString minutes(long long n)
{
    return u"%1 menit"_s.arg(n);
}
inline QString seconds(long long n)
{
    return u"%1 detik"_s.arg(n);
}
// The final space belongs to the text, so that a time can be appended directly.
inline const QString timeLeftPrefix = u"Sisa waktu "_s;
inline const QString timeAlmostUp = u"Waktu hampir habis"_s;
// This and timeUnknownSpoken express the same state, one as a clock without digits and one in
// words.
inline const QString timeUnknownShown = u"--:--"_s;
inline const QString timeUnknownSpoken = u"Sisa waktu tidak diketahui"_s;
inline const QString warning = u"Peringatan"_s;
inline const QString understood = u"Saya Mengerti"_s;
// This and the next two texts are openings for violationMessage, which continues the sentence. A
// final stop added here would land in the middle of it.
inline const QString leftForOtherApp = u"Anda terdeteksi berpindah ke aplikasi lain"_s;
inline const QString leftFullScreen = u"Anda terdeteksi keluar dari mode layar penuh"_s;
inline const QString securityViolation = u"Pelanggaran keamanan terdeteksi"_s;
inline QString violationMessage(const QString& leadSentence, int count)
{
    // Joined with + instead of markers, so a percent sign in the opening stays as it is. With
    // leftFullScreen and 2 the text reads "Anda terdeteksi keluar dari mode layar penuh selama
    // ujian berlangsung.", then a blank line, then the note with "(pelanggaran ke-2)".
    return leadSentence + u" selama ujian berlangsung.\n\nKejadian ini telah dicatat (pelanggaran ke-"_s +
           QString::number(count) + u"). Tetaplah di layar ujian hingga selesai."_s;
}
inline QString option(const QString& letter, const QString& text)
{
    // Letter and text go in during one pass, so neither is searched for markers after it has been
    // inserted.
    return u"Pilihan %1: %2"_s.arg(letter, text);
}
inline const QString selected = u"Dipilih"_s;
inline const QString notSelected = u"Belum dipilih"_s;
inline const QString pictureFailed = u"Gambar soal tidak dapat dimuat"_s;
inline QString optionsOfQuestion(int number)
{
    return u"Pilihan jawaban soal %1"_s.arg(number);
}
inline QString answerOfQuestion(int number)
{
    return u"Jawaban soal %1"_s.arg(number);
}
inline const QString answerPlaceholder = u"Tulis jawaban Anda di sini..."_s;
inline QString questionHeader(int number, int total, const QString& type, long long points)
{
    // The escape is the bullet that examFacts writes as a plain character; both give the same text
    // as long as the source is read as UTF-8. Number 3, total 40, type "Esai" and 5 points give
    // "Soal 3 dari 40 • Esai • 5 poin".
    return u"Soal %1 dari %2 \u2022 %3 \u2022 %4 poin"_s.arg(number).arg(total).arg(type).arg(points);
}
} // namespace widgets

namespace login {
inline const QString loginFailed = u"Login gagal."_s;
inline const QString qrLoginFailed = u"Login via QR gagal."_s;
inline const QString qrUnavailable =
    u"Pemindai QR belum tersedia di aplikasi ini. Silakan masuk dengan Username / NIS dan password."_s;
inline const QString title = u"Masuk"_s;
inline const QString subtitle = u"Masuk untuk mengerjakan ujian"_s;
inline const QString serverField = u"Alamat IP Server Lumora"_s;
// The same sample address stands in server::cloudRefused; keep the two alike so that the student
// sees one example.
inline const QString serverPlaceholder = u"192.168.1.10:8000"_s;
inline const QString serverExplanation =
    u"Server ujian lokal sekolah (bukan Pelagon). Disimpan di database lokal perangkat ini."_s;
inline const QString testConnection = u"Tes Koneksi"_s;
inline const QString usernameField = u"Username / NIS"_s;
inline const QString passwordField = u"Password"_s;
inline const QString orDivider = u"ATAU"_s;
inline const QString showPassword = u"Tampilkan password"_s;
inline const QString hidePassword = u"Sembunyikan password"_s;
// Differs from server::addressRequired by the missing final stop. With a byte-for-byte comparison
// the two are not interchangeable.
inline const QString serverRequired = u"Alamat IP server Lumora wajib diisi"_s;
inline const QString serverNotCloud = u"Gunakan IP server Lumora sekolah, bukan Pelagon"_s;
inline const QString required = u"Wajib diisi"_s;
inline QString serverNotKept(const QString& reason)
{
    return u"Alamat server tidak dapat disimpan: %1"_s.arg(reason);
}
} // namespace login

namespace examList {
inline QString finished(const QString& score)
{
    // The score arrives as finished text, so rounding is the caller's business: "85" gives
    // "Selesai (85)". When there is no score to show, done is the form without brackets.
    return u"Selesai (%1)"_s.arg(score);
}
inline const QString done = u"Selesai"_s;
inline const QString awaitingGrading = u"Menunggu Penilaian"_s;
inline const QString inProgress = u"Sedang Dikerjakan"_s;
inline const QString notStarted = u"Belum Dikerjakan"_s;
inline const QString resume = u"Lanjutkan"_s;
inline const QString start = u"Mulai"_s;
// A submission held on this PC: the answers are frozen, only sending is left.
inline QString pendingSend(const QString& time)
{
    return u"Menunggu dikirim • dikumpulkan pukul %1"_s.arg(time);
}
// pendingNotOpened quotes this label, so a new wording has to go into both.
inline const QString sendNow = u"Kirim Sekarang"_s;
inline const QString sending = u"Sedang mengirim..."_s;
inline const QString sentAccepted = u"Pengumpulan terkirim dan diterima server."_s;
inline const QString stillOffline =
    u"Server belum dapat dihubungi. Jawaban yang sudah dikumpulkan tetap tersimpan dan akan dikirim otomatis "
    u"saat koneksi tersedia."_s;
inline const QString pendingNotOpened =
    u"Ujian ini sudah dikumpulkan dan menunggu dikirim. Jawaban tidak dapat diubah; tekan \"Kirim Sekarang\"."_s;
inline const QString noAttemptToSend =
    u"Data ujian di komputer ini tidak dapat dibaca, sehingga pengumpulan tidak dapat dikirim dari sini. Beri "
    u"tahu pengawas."_s;
inline QString examFacts(const QString& subject, int questionCount, const QString& minutes)
{
    return u"%1 • %2 soal • %3 menit"_s.arg(subject).arg(questionCount).arg(minutes);
}
inline const QString noQuestions =
    u"Soal untuk ujian ini masih belum tersedia / kosong. Silakan hubungi guru atau pengawas."_s;
inline const QString keyboardFilterMissing =
    u"Pengunci tombol sistem tidak aktif di komputer ini: Alt+Tab, tombol Windows, dan Print Screen tidak "
    u"diblokir. Beri tahu pengawas sebelum memulai ujian."_s;
inline const QString captureExclusionMissing =
    u"Perlindungan rekam layar tidak aktif di komputer ini: layar ujian dapat direkam atau dibagikan. Beri tahu "
    u"pengawas sebelum memulai ujian."_s;
inline const QString altTabRefused = u"Alt+Tab tidak dapat dikunci di komputer ini karena dipakai program lain. "
                                     u"Beri tahu pengawas sebelum memulai ujian."_s;
inline const QString reload = u"Muat Ulang"_s;
inline const QString logout = u"Keluar"_s;
inline const QString loggingOut = u"Sedang keluar..."_s;
inline const QString diagnostics = u"Informasi Diagnostik Server"_s;
// examListLoad::unreadable tells the student to press this button by its name, so both texts
// change together.
inline const QString refresh = u"Refresh Daftar Ujian"_s;
inline const QString examScreenMissing = u"Layar ujian belum tersedia di aplikasi ini."_s;
inline QString greeting(const QString& name)
{
    // Joining instead of arg() means that nothing in the name is read as a place marker. The
    // diagnosticServer text is built the same way, which matters for addresses, where percent
    // signs are common.
    return u"Halo, "_s + name;
}
inline QString studentStrip(const QString& className, const QString& classId, const QString& school,
                            const QString& nisn)
{
    return u"Kelas: %1 (ID: %2) • Sekolah: %3 • NISN: %4"_s.arg(className, classId, school, nisn);
}
// Fits where a class name is expected: noActiveExams(yourClass) ends in "untuk Kelas Anda.", so
// the sentence still reads properly without a real name.
inline const QString yourClass = u"Anda"_s;
inline QString noActiveExams(const QString& className)
{
    return u"Belum ada ujian/soal aktif untuk Kelas %1."_s.arg(className);
}
inline QString diagnosticServer(const QString& url)
{
    return u"• Server API: "_s + url;
}
inline QString diagnosticStudent(const QString& name, const QString& nisn)
{
    return u"• Siswa: %1 (NISN: %2)"_s.arg(name, nisn);
}
inline QString diagnosticClass(const QString& className, const QString& classId)
{
    return u"• Kelas Terdaftar: %1 (class_id: %2)"_s.arg(className, classId);
}
inline QString diagnosticSchool(const QString& schoolId)
{
    return u"• Sekolah ID: %1"_s.arg(schoolId);
}
inline QString logReported(const QString& time)
{
    return u"✓ Log otomatis telah dikirim ke server (%1)."_s.arg(time);
}
inline const QString logPending = u"Menunggu pengiriman log."_s;
inline const QString reportSent = u"Catatan log diagnostik berhasil dikirim ke server Lumora."_s;
inline const QString reportFailed = u"Gagal mengirim log ke server. Periksa koneksi."_s;
} // namespace examList

namespace exam {
inline const QString backRefused = u"Gunakan tombol \"Kumpulkan\" untuk mengakhiri ujian."_s;
// Plain words for a student in a lab: what is wrong, and the two things to do.
inline const QString saveFailureTitle = u"Jawaban tidak dapat disimpan di komputer ini."_s;
inline const QString saveFailureText = u"Jangan tutup jendela ujian ini dan segera beri tahu pengawas. Selama "
                                       u"komputer terhubung ke server, jawaban tetap dikirim ke server."_s;
// The answers are kept, the record of a violation is not.
inline const QString violationSaveFailureTitle = u"Catatan pelanggaran tidak dapat disimpan di komputer ini."_s;
inline const QString violationSaveFailureText = u"Jangan tutup jendela ujian ini dan segera beri tahu pengawas. Selama "
                                                u"komputer terhubung ke server, catatan tetap dikirim ke server."_s;
inline const QString failureReported = u"Catatan log kegagalan telah dilaporkan ke server."_s;
// An earlier leave of this exam, told when it is resumed. `how` as the leave log names it.
inline QString leftBy(const QString& how)
{
    // The two strings compared here are the values listed for kLeftByVariable in
    // base/KioskStatus.h. Each result is a phrase that completes the sentence in leaveRecorded,
    // hence the lower case and the missing stop.
    if (how == u"exit_chord"_s)
        return u"dengan tombol keluar pengawas"_s;
    if (how == u"close_key"_s)
        return u"dengan tombol tutup aplikasi"_s;
    // Also covers an empty value, which is what kioskLeftBy() gives when the proctor's keys did
    // not end the program. A new way of leaving needs its own branch above, or it is reported as
    // the application having closed.
    return u"karena aplikasi tertutup"_s;
}
inline QString leaveRecorded(int count, const QString& when, const QString& how)
{
    // A single leave is told without a number. With "09.15" and "close_key" the student reads
    // "Anda keluar dari ujian ini pada 09.15 dengan tombol tutup aplikasi." and the note that it
    // was recorded.
    if (count == 1)
        return u"Anda keluar dari ujian ini pada %1 %2. Kejadian ini telah dicatat untuk pengawas."_s.arg(when,
                                                                                                          leftBy(how));
    // Reached for any count other than 1, so the caller should come here only after at least one
    // leave. The count fills "%1" first; the time and the phrase from leftBy then take "%2" and
    // "%3". For 3 the sentence says "3 kali, terakhir pada" and gives the latest leave only.
    return u"Anda keluar dari ujian ini %1 kali, terakhir pada %2 %3. Setiap kejadian telah dicatat untuk pengawas."_s
        .arg(count)
        .arg(when, leftBy(how));
}
inline const QString backToList = u"Kembali ke Daftar Ujian"_s;
inline const QString noQuestion = u"Tidak ada soal."_s;
inline const QString previous = u"Sebelumnya"_s;
inline const QString next = u"Berikutnya"_s;
inline const QString submitQuestion = u"Kumpulkan Ujian?"_s;
inline const QString submitWarning = u"Setelah dikumpulkan, jawaban tidak dapat diubah lagi."_s;
inline QString showQuestion(int number)
{
    return u"Lihat Soal %1"_s.arg(number);
}
inline const QString cancel = u"Batal"_s;
// Ends in a space because it goes directly in front of another sentence, such as submitFailed or
// offlinePending. autoSubmitted already opens with these words, so putting the prefix before it
// would say them twice.
inline const QString timeUpPrefix = u"Waktu habis. "_s;
inline const QString submitFailed = u"Gagal mengumpulkan ujian."_s;
// Unlike offlinePending, this covers being offline when the answers could not be saved on the PC
// either. It therefore asks the student to keep the program open, and mixing up the two would hide
// that risk.
inline const QString offlineNotSaved =
    u"Anda sedang offline dan jawaban tidak dapat disimpan di komputer ini. Jangan tutup aplikasi; beri tahu "
    u"pengawas. Ujian akan dikumpulkan saat koneksi tersedia."_s;
inline const QString offlinePending = u"Anda sedang offline. Ujian akan otomatis dikumpulkan saat koneksi tersedia."_s;
inline const QString autoSubmitted = u"Waktu habis. Ujian telah dikumpulkan otomatis dan diterima server."_s;
inline const QString allAnswered = u"Semua soal sudah dijawab."_s;
inline QString unanswered(int count)
{
    // Does not switch wording by itself: for 0 it would say that 0 questions remain, so the caller
    // uses allAnswered in that case.
    return u"Masih ada %1 soal belum dijawab."_s.arg(count);
}
inline const QString loadFailed = u"Tidak dapat memuat ujian."_s;
// The locked texts share one fact, that answers can no longer be changed, but differ in what is
// left to do: nothing after acceptance or closing, waiting while a submission runs, and pressing
// the button again for lockedNotSubmitted.
inline const QString lockedAccepted = u"Ujian sudah diterima server. Jawaban dikunci dan tidak dapat diubah."_s;
inline const QString lockedAutoSubmitting =
    u"Ujian sedang dikumpulkan otomatis. Jawaban dikunci dan tidak dapat diubah."_s;
inline const QString lockedSubmitting = u"Ujian sedang dikumpulkan. Jawaban dikunci dan tidak dapat diubah."_s;
inline const QString lockedNotSubmitted =
    u"Jawaban dikunci. Ujian belum terkumpul; tekan \"Kumpulkan\" untuk mencoba lagi."_s;
inline const QString lockedClosed = u"Ujian ini sudah ditutup oleh server. Jawaban dikunci."_s;
inline const QString closedByServer =
    u"Ujian ini sudah ditutup oleh server (sudah dikumpulkan atau diakhiri pengawas). Jawaban tidak dapat diubah "
    u"lagi."_s;
// Without a readable time limit there is neither a countdown nor an automatic submission, so the
// text hands both tasks to the student. It contradicts lastMinute, which promises automatic
// submission; the two do not belong in the same exam state.
inline const QString timeUnknown =
    u"Batas waktu ujian ini tidak terbaca. Waktu tidak dihitung mundur dan ujian tidak dikumpulkan otomatis: "
    u"tanyakan sisa waktu kepada pengawas dan tekan \"Kumpulkan\" sendiri."_s;
inline const QString navigator = u"Navigasi soal"_s;
inline QString tile(int number, bool answered, bool current)
{
    // The state is spelled out in words and the suffix is added for the open question alone.
    // Number 7, unanswered and open, gives "Soal 7, belum dijawab, sedang dibuka".
    QString name = u"Soal %1, %2"_s.arg(number).arg(answered ? u"sudah dijawab"_s : u"belum dijawab"_s);
    if (current)
        name += u", sedang dibuka"_s;
    return name;
}
inline QString fiveMinutesLeft(long long minutesLeft)
{
    // The number shown is the one passed in, not a fixed five: with 3 the student reads "tinggal 3
    // menit lagi". For the final minute lastMinute is the fuller text, since it also announces the
    // automatic submission.
    return u"Waktu ujian tinggal %1 menit lagi. Periksa kembali jawaban Anda."_s.arg(minutesLeft);
}
inline const QString lastMinute =
    u"Waktu ujian tinggal 1 menit lagi. Jawaban akan dikumpulkan otomatis saat waktu habis."_s;
} // namespace exam

namespace result {
inline const QString noResult =
    u"Ujian sudah dikumpulkan. Hasil akan tersedia setelah tersinkronisasi dengan server."_s;
inline QString outOf(const QString& maxScore)
{
    return u"dari "_s + maxScore;
}
inline const QString essaysPending = u"Sebagian soal esai/uraian menunggu penilaian guru."_s;
inline QString yourAnswer(const QString& answer)
{
    // Answers can be free text, so they are joined on and never searched for markers;
    // correctAnswer and explanation do the same. For a blank answer, passing notAnswered gives
    // "Jawaban Anda: (tidak dijawab)".
    return u"Jawaban Anda: "_s + answer;
}
inline const QString notAnswered = u"(tidak dijawab)"_s;
inline QString correctAnswer(const QString& answer)
{
    return u"Jawaban benar: "_s + answer;
}
inline QString explanation(const QString& text)
{
    return u"Pembahasan: "_s + text;
}
inline QString receipt(const QString& code)
{
    return u"Kode tanda terima: "_s + code;
}
} // namespace result

namespace qr {
// Has to stay above streamFailed, which uses it by its plain name.
inline const QString cameraHint =
    u"Pastikan izin akses kamera aktif di Pengaturan Windows (Pengaturan > Privasi & keamanan > Kamera)."_s;
inline const QString noCamerasLog = u"availableCameras() mengembalikan daftar kosong (0 perangkat).\nWindows Media "
                                    u"Foundation tidak menemukan perangkat video capture yang aktif."_s;
inline QString streamFailed(const QString& camera)
{
    // arg() binds tighter than +, so it fills the marker in the first piece only and the hint is
    // appended untouched.
    return u"Kamera terdeteksi (\"%1\"), namun gagal membuka video stream.\n"_s.arg(camera) + cameraHint;
}
// Carries its own wording of the permission path in cameraHint and also names the manualInput
// label. A change to either has to be repeated here.
inline const QString cameraFailed =
    u"Gagal mengakses kamera perangkat Windows.\nPastikan izin kamera diaktifkan pada Windows (Pengaturan > "
    u"Privasi & keamanan > Kamera) atau gunakan Input Manual."_s;
inline const QString logSent = u"Log diagnostik berhasil dicatat di server!"_s;
inline const QString logFailed = u"Gagal mengirim log ke server. Periksa jaringan."_s;
inline const QString switchCamera = u"Ganti Kamera"_s;
inline const QString startingCamera = u"Mengaktifkan kamera perangkat..."_s;
inline const QString pointAtCamera = u"Arahkan QR Code Kartu Ujian Siswa ke depan kamera"_s;
inline const QString typeCode = u"Ketik Kode Manual / Scanner USB"_s;
inline const QString manualOrUsb = u"Input Manual / Scanner USB"_s;
inline const QString digitalCard = u"Scan QR Kartu Digital"_s;
inline const QString manualHint = u"Gunakan Barcode Scanner USB atau ketikkan NISN / Kode QR kartu siswa:"_s;
inline const QString codeField = u"Kode QR / NISN Siswa"_s;
inline const QString codePlaceholder = u"Contoh: STU-24020524 atau 24020524"_s;
inline const QString backToCamera = u"Kembali ke Kamera"_s;
inline const QString useCamera = u"Gunakan Kamera"_s;
inline const QString noTechnicalLog = u"Tidak ada log teknis."_s;
inline const QString technicalDetailSent =
    u"Kamera tidak dapat dibuka. Rincian teknisnya ikut terkirim saat Anda menekan Kirim Log ke Server."_s;
inline const QString cameraUnavailable = u"Kamera tidak dapat diakses."_s;
inline const QString diagnostics = u"Diagnostik Teknis & Log Server"_s;
inline const QString savedOnServer = u"Tersimpan di Server"_s;
inline const QString sending = u"Mengirim..."_s;
} // namespace qr

// Messages of the providers and services that the screens show as they come.
namespace auth {
inline const QString unexpectedAnswer =
    u"Jawaban server tidak dikenali. Silakan coba lagi atau hubungi pengawas ujian."_s;
inline const QString deviceIdUnreadable = u"Identitas perangkat tidak dapat dibaca. Silakan coba lagi."_s;
inline const QString loginFailedRetry = u"Login gagal. Silakan coba lagi."_s;
inline const QString cannotConnect = u"Tidak dapat terhubung ke server. Periksa koneksi internet Anda."_s;
} // namespace auth

namespace server {
inline const QString cloudRefused =
    u"VEXA Client tidak terhubung langsung ke Pelagon. Masukkan alamat IP server Lumora sekolah (mis. "
    u"192.168.1.10:8000). Data siswa & soal diambil Lumora dari Pelagon lewat sinkronisasi."_s;
inline const QString addressRequired = u"Alamat IP server Lumora wajib diisi."_s;
inline QString connected(const QString& root)
{
    return u"Terhubung ke server Lumora (%1)."_s.arg(root);
}
inline QString notLumora(const QString& root)
{
    // Here something answered at the address but was not recognised. wrongStatus is for an answer
    // whose HTTP status gives it away, and unreachable for no contact at all; keeping them apart
    // tells IT staff whether to look at the address or at the network.
    return u"Alamat %1 merespons, tetapi bukan server Lumora."_s.arg(root);
}
inline QString unreachableCheckLan(const QString& root)
{
    // The longer form of unreachable, adding what to check: address, port and local network.
    return u"Server Lumora di %1 tidak dapat dihubungi. Periksa alamat IP, port, dan jaringan LAN."_s.arg(root);
}
inline QString wrongStatus(const QString& root, int status)
{
    return u"Alamat %1 merespons HTTP %2, bukan server Lumora."_s.arg(root).arg(status);
}
inline QString unreachable(const QString& root)
{
    return u"Server Lumora di %1 tidak dapat dihubungi."_s.arg(root);
}
} // namespace server

namespace network {
inline const QString connectTimeout = u"Waktu menghubungi server habis."_s;
inline const QString sendTimeout = u"Waktu mengirim data ke server habis."_s;
// The three time-outs name the stage that ran out: connecting, sending or waiting for the reply.
// busy is a fourth case, where the request waited too long for a connection.
inline const QString receiveTimeout = u"Server tidak menjawab tepat waktu."_s;
inline const QString badCertificate = u"Sertifikat server tidak dapat dipercaya."_s;
inline QString badStatus(int status)
{
    return u"Server menjawab dengan status HTTP %1."_s.arg(status);
}
inline const QString cancelled = u"Permintaan dibatalkan."_s;
inline const QString connectionError = u"Tidak dapat terhubung ke server."_s;
inline const QString tooLarge = u"Jawaban server terlalu besar untuk dibaca."_s;
inline const QString unknown = u"Kesalahan jaringan yang tidak dikenal."_s;
inline const QString busy = u"Server sibuk: permintaan menunggu sambungan terlalu lama."_s;
inline QString redirected(const QString& host)
{
    // Names the host the server pointed to, so that staff can see where the request would have
    // gone, and says plainly that it was not followed.
    return u"Server mengalihkan permintaan ke alamat lain (%1); permintaan tidak diikuti."_s.arg(host);
}
} // namespace network

namespace session {
inline const QString bundleFailed =
    u"Soal ujian dari server tidak dapat dibaca. Coba buka ujian ini sekali lagi; bila tetap gagal, beri tahu "
    u"pengawas."_s;
inline const QString contactFailed = u"Gagal menghubungi server."_s;
inline QString answersUnreadable(int count)
{
    return u"%1 jawaban yang tersimpan di perangkat ini tidak dapat dibaca lagi dan belum terkirim. Periksa "
           u"kembali soal yang belum terjawab dan isi lagi jawabannya."_s.arg(count);
}
inline const QString noQuestions = u"Ujian tidak dapat dimulai karena butir soal belum diinput oleh guru/pengawas."_s;
inline QString acceptedSubmitAgain(const QString& reason)
{
    // The reason stands between a full stop and a semicolon, so it has to begin with a capital and
    // carry no final stop, as recordsNotUpdated and replyUnreadable do.
    return u"Ujian sudah diterima server. %1; silakan tekan kumpulkan sekali lagi untuk melihat hasil."_s.arg(reason);
}
// Why a submission after the server took it could not be finished here (acceptedSubmitAgain).
inline const QString recordsNotUpdated = u"Catatan di perangkat ini gagal diperbarui"_s;
inline const QString replyUnreadable = u"Jawaban server tidak dapat dibaca"_s;
// What failed on this PC, in the student's words, by the kind of the failure.
inline QString localFailure(const QString& kind)
{
    // Each result is a lower-case clause without a stop, ready to follow a colon.
    // notSubmittedKept(localFailure("disk_full")) begins "Ujian belum terkumpul: penyimpanan
    // komputer ini penuh."
    if (kind == u"disk_full"_s)
        return u"penyimpanan komputer ini penuh"_s;
    if (kind == u"read_only"_s)
        return u"folder data di komputer ini tidak dapat ditulis"_s;
    if (kind == u"locked"_s)
        return u"berkas data sedang dipakai program lain"_s;
    if (kind == u"io_error"_s)
        return u"berkas data di komputer ini rusak atau tidak terbaca"_s;
    if (kind == u"cache_key"_s)
        return u"kunci penyimpanan aman komputer ini belum dapat dibaca"_s;
    if (kind == u"closed"_s)
        return u"program sedang ditutup"_s;
    // An unknown or empty kind ends here, so a new kind still gives a readable sentence, though
    // without its cause until it has a branch of its own.
    return u"terjadi kesalahan di komputer ini"_s;
}
inline QString notSubmittedKept(const QString& error)
{
    // The pattern supplies the stop after the error, so an error text with its own would show two.
    // Use this only when the answers really are stored on the PC, because it tells the student so.
    return u"Ujian belum terkumpul: %1. Jawaban tetap tersimpan di perangkat ini; silakan coba lagi."_s.arg(error);
}
inline QString notSubmittedNotKept(const QString& error)
{
    // The counterpart for answers that could not be stored: it asks the student to leave the
    // window open and to call the proctor before trying again.
    return u"Ujian belum terkumpul: %1. Jawaban tidak dapat disimpan di komputer ini; jangan tutup jendela "
           u"ujian, beri tahu pengawas, lalu coba lagi."_s.arg(error);
}
inline const QString submitFailedRetry = u"Gagal mengumpulkan ujian. Silakan coba lagi."_s;
inline QString submittedWaiting(const QString& time)
{
    return u"Ujian ini sudah Anda kumpulkan pukul %1 dan menunggu dikirim ke server. Jawaban tidak dapat diubah "
           u"lagi."_s.arg(time);
}
} // namespace session

namespace examListLoad {
inline const QString offline = u"Offline"_s;
inline const QString connectionLost = u"Koneksi ke server terputus."_s;
inline QString failed(const QString& status, const QString& message)
{
    // The status is text, so it can be a code or a word. failed(offline, connectionLost) gives
    // "Gagal memuat daftar ujian dari server (Offline): Koneksi ke server terputus."
    return u"Gagal memuat daftar ujian dari server (%1): %2"_s.arg(status, message);
}
inline const QString unreadable =
    u"Daftar ujian dari server tidak dapat dibaca. Tekan Refresh Daftar Ujian; bila tetap gagal, beri tahu "
    u"pengawas."_s;
} // namespace examListLoad

} // namespace vexa::texts
