// The end-user agreement shown before first use. Raising AGREEMENT_VERSION
// asks every user to accept the changed text again.

export const AGREEMENT_VERSION = "2025.1";

export const AGREEMENT_TITLE = "Orlith Virudodoz — End-User Agreement";

export const AGREEMENT_PARAGRAPHS: readonly string[] = [
  "Orlith Virudodoz is a file manager. It copies, moves, renames and deletes files and folders on this computer and on servers you connect to, exactly as you instruct it. Please read this agreement; by choosing “Accept” you agree to it.",
  "1. Licence. You may install and use the program on computers that you own or are allowed to administer, for private and commercial work. You may not sell the program itself or pass it off as your own.",
  "2. Your data stays yours. The program keeps its settings, saved connections and tab layout on this computer, in your user profile. Passwords and keys for servers and for the AI service are held only in your operating system's credential store. Nothing is sent anywhere except to the servers you connect to, the AI service when you ask for AI suggestions (the file names or lines concerned), and the update feed when the program checks for a new version.",
  "3. Care with your files. Deleting moves items to the trash where the system has one; servers and network drives have none, and the program asks before deleting there. Synchronisation in mirror mode removes files in the target that the source does not have. Keep backups of anything you cannot afford to lose, and check a sync preview before running it.",
  "4. No warranty. The program is provided as it is, without any warranty that it is free of errors or fit for a particular purpose. To the extent the law allows, the authors are not liable for lost data, lost profits or other damage arising from its use.",
  "5. Third-party components. The program contains open-source components under their own licences, among them a terminal widget, a Markdown renderer and sanitiser, and place names from GeoNames (CC BY 4.0). Their notices are part of this agreement.",
  "6. Changes. When this agreement changes, the program shows the new text once and asks you to accept it again. If you decline, the program closes and nothing is changed.",
];
