<!DOCTYPE html>
<html lang="en">
<head>
<title>Help - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>Help</h1>
%%include%%notice.inc%%
<p><strong>Messages</strong> lists the mail of the open folder, in the order chosen in Settings (newest first at the start). Unread messages are shown in bold; a paper clip marks a message with attachments. Select messages with their boxes and move, copy or delete them with the buttons above the list.</p>
<p><strong>Check for new mail</strong> fetches what has arrived on your mail server since your last visit.</p>
<p><strong>Folders</strong> (Manage folders) shows how much mail each folder holds. You can create folders there, rename your own folders and delete them once they are empty.</p>
<p><strong>Write</strong> opens a new message. <strong>Settings</strong> holds your name, reply address, signature, the number of messages per page and the sort order of the list.</p>
<p><strong>Write</strong>, <strong>Reply</strong> and <strong>Forward</strong> offer your address books and the addresses you used lately; a name from your address book typed in To stands for its address. <a href="%%action%%?cmd=pick_edit&amp;utoken=%%utoken%%">Addresses</a> edits the books.</p>
<p><a href="%%action%%?cmd=rules&amp;utoken=%%utoken%%">Filter rules</a> sort new mail as it arrives: a rule tests the sender, subject, recipients or text of a message and moves, copies, forwards or deletes it.</p>
<p>Deleting a message moves it to the Trash Can; deleting it there, or emptying the trash, removes it for good.</p>
<p>Sign out when you are done, above all on a shared computer.</p>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
