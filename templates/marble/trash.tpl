<!DOCTYPE html>
<html lang="en">
<head>
<title>Empty the trash - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>Empty the trash?</h1>
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
%%include%%notice.inc%%
%%ifdef%%error%%<div class="alert" role="alert">%%error%%</div>%%endif%%
<p>Every message in your trash folder will be deleted for good. This cannot be undone.</p>
<form method="post" action="%%action%%" id="trash">
<input type="hidden" name="utoken" value="%%utoken%%">
<div class="buttons">
<button type="submit" name="empty" value="1">Empty the trash</button>
<button type="submit" name="fld_manage" value="1" class="secondary">Keep it</button>
<a class="button secondary" href="%%b_list%%">Back to your messages</a>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
