<!DOCTYPE html>
<html lang="en">
<head>
<title>Forward - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" enctype="multipart/form-data" class="card stack compose">
<h1>Forward: %%h_subject_raw%%</h1>
<input type="hidden" name="fwdedit" value="%%fwdedit%%">
<label for="to">To</label>
<input type="text" id="to" name="to" value="" list="recent" autocomplete="email" aria-describedby="to_hint">
%%include%%compose.inc%%
<label for="subject">Subject</label>
<input type="text" id="subject" name="subject" value="Fwd: %%h_subject_raw%%">
<label for="message">Message</label>
<textarea id="message" name="message" rows="16">
---------- Forwarded message ----------
From: %%h_xfrom%%
Date: %%h_date%%
Subject: %%h_subject_raw%%

%%quote_body%%</textarea>
%%ifdef%%attachment_names%%<label class="check"><input type="checkbox" name="fwdedit_attachments" %%ifdef%%fwdedit_attachments%%checked%%endif%%> Forward the attachments: %%attachment_names%%</label>%%endif%%
%%include%%compose_end.inc%%
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
