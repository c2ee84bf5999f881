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
<p><strong>Messages</strong> lists the mail of the open folder, newest first. Unread messages are shown in bold; a paper clip marks a message with attachments. Select messages with their boxes and move, copy or delete them with the buttons above the list.</p>
<p><strong>Check for new mail</strong> fetches what has arrived on your mail server since your last visit.</p>
<p><strong>Folders</strong> (Manage folders) shows how much mail each folder holds. You can create folders there, rename your own folders and delete them once they are empty.</p>
<p><strong>Write</strong> opens a new message. <strong>Settings</strong> holds your name, reply address, signature, the number of messages per page and the sort order of the list.</p>
<p>Sign out when you are done, above all on a shared computer.</p>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
