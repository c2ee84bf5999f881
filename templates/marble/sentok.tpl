<!DOCTYPE html>
<html lang="en">
<head>
<title>Message sent - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>Message sent</h1>
<p class="info" role="status" id="sent">Your message was sent on %%h_date%%.</p>
<dl class="sent">
<dt>To</dt><dd id="sent-to">%%h_to%%</dd>
%%ifdef%%h_cc%%<dt>Cc</dt><dd id="sent-cc">%%h_cc%%</dd>%%endif%%
%%ifdef%%h_bcc%%<dt>Bcc</dt><dd id="sent-bcc">%%h_bcc%%</dd>%%endif%%
</dl>
%%include%%notice.inc%%
%%ifdef%%error%%<div class="alert" role="alert">%%error%%</div>%%endif%%
<div class="buttons">
<a class="button" href="%%b_list%%">Back to your messages</a>
<a class="button secondary" href="%%b_send%%">Write another</a>
</div>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
