<!DOCTYPE html>
<html lang="en">
<head>
<title>%%folder%% - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
<main class="page">
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
%%include%%notice.inc%%
%%ifdef%%error%%<div class="alert" role="alert">%%error%%</div>%%endif%%
<p>%%nitems%% messages, %%nnew%% new, %%tunread%% unread.</p>
<p><a class="button" href="%%b_list%%" target="_top">Open the messages</a></p>
</main>
</body>
</html>
